// The ball on the server and on a client: launch set-up, the speed rule at contacts, hit points
// and the client's forecast end, captures, the end actions of types 3 and 4, and the despawn.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ball_fixture.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/rules/layer.h"
#include "game/scene/game_layers.h"
#include "platform/engine/presentation.h"
#include "platform/physics/layers.h"

namespace skiprock::game::balltest {
namespace {

// Both helpers look the layer up in the shared tables, so a test compares indices and not numbers
// of its own. `p` counts from 0, which makes player 2's layer the one named "player_3".
int BallPassLayer() { return physics::LayerTable::Default().Index(kBallPassLayer); }
int PlayerLayer(int p) { return Layer::Get().pLayers[static_cast<size_t>(p)]; }
// `type` indexes the table unchecked, so it must be a valid ball type; the tests here use 0 to 4.
const BallConfig& Row(int type) { return Config::Get().BallConfigs[static_cast<size_t>(type)]; }

TEST_F(BallMatch, LaunchSetsSpeedHpLayerAndLookFromTheBallTableOnEveryPeer) {
  Start(EmptyField());
  for (int type = 0; type < 5; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    // Types 0 to 4 start at x = -4, -2, 0, 2 and 4, so the balls launched earlier in the loop do
    // not sit on the new one.
    const Vec3 pos{static_cast<float>(type) * 2.0f - 4.0f, 3.0f, 0.0f};
    BallBase* ball = Launch(type, pos, {0.6f, 0.8f, 0.0f}, 3);
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(ball->speed, Row(type).Speed);
    EXPECT_EQ(ball->hp.Value(), Row(type).Hp);
    EXPECT_EQ(ball->ballType.Value(), type);
    EXPECT_EQ(ball->PlayerIndex.Value(), 3);
    EXPECT_EQ(ball->Position.Value(), pos);
    // The direction has length 1, so the velocity is the table speed split 0.6 to 0.8: a type 0
    // ball of speed 12 leaves at (7.2, 9.6).
    const Vec2 expected{0.6f * static_cast<float>(Row(type).Speed), 0.8f * static_cast<float>(Row(type).Speed)};
    EXPECT_EQ(ball->Velocity.Value(), expected);
    EXPECT_EQ(ball->body->velocity(), expected);
    // Type 1 is the exception: it goes on the shared pass layer, while the other types take the
    // layer of the player who launched them.
    const int layer = type == 1 ? BallPassLayer() : PlayerLayer(3);
    EXPECT_EQ(ball->gameObject().layer(), layer);
    EXPECT_EQ(ball->text->text, std::to_string(Row(type).Hp));
    EXPECT_EQ(ball->sprite->sprite, ResManager::Instance().GetPlayerSprite(SpriteType::Ball, 3));

    // The client has no copy until the spawn has travelled, so the match is stepped before the
    // same look is checked there.
    match_->Step(2);
    BallBase* copy = CopyOn<BallBase>(*client_, *ball);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->gameObject().layer(), layer);
    EXPECT_EQ(copy->text->text, std::to_string(Row(type).Hp));
    EXPECT_EQ(copy->sprite->sprite, ResManager::Instance().GetPlayerSprite(SpriteType::Ball, 3));
  }
}

TEST_F(BallMatch, ClientCopyStartsWithTheLaunchVelocityAndKeepsPaceWithTheServer) {
  Start(EmptyField());
  BallBase* ball = Launch(0, {-4.0f, -4.0f, 0.0f}, {0.6f, 0.8f, 0.0f}, 0);
  match_->Step(1);
  BallBase* copy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->body->velocity(), ball->Velocity.Value());

  match_->StepSeconds(0.5f);
  const Vec3 s = ball->gameObject().position();
  const Vec3 c = copy->gameObject().position();
  // From y = -4 the ball climbs 0.8 * 12 * 0.5 = 4.8 units, to about 0.8, so the bound of -1
  // leaves ample room and still fails for a ball that stood still.
  EXPECT_GT(s.y, -1.0f);  // it has moved: 0.5 s at 12 units/s
  // Half a unit is about 0.04 s of flight at speed 12, or two physics ticks of 0.02 s, which is
  // the lag allowed between the two peers.
  EXPECT_LT((s - c).Magnitude(), 0.5f);
}

// Calls `OnHit` directly on a server without a client, so that the speed rule is checked apart
// from any real collision. The cases cover both sides of the threshold, the threshold itself, a
// slow ball and a diagonal one.
TEST_F(BallMatch, ContactResetsSpeedAlongTheCurrentDirection) {
  Start(EmptyField(), /*withClient=*/false);
  GameObject* target = server_->world->CreateObject("target");
  struct Case {
    Vec2 before;
    float after;
  };
  // Base speed 12: beyond 18 (1.5x) the ball was sped up and keeps 3x; at or below, back to base.
  const Case cases[] = {{{30.0f, 0.0f}, 36.0f},
                        {{17.9f, 0.0f}, 12.0f},
                        {{18.0f, 0.0f}, 12.0f},
                        {{0.0f, -3.0f}, 12.0f},
                        {{-20.0f, 20.0f}, 36.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(engine::ToString(c.before));
    BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1);
    server_->In([&] {
      // No step runs between setting the velocity and the hit, so the rule sees exactly this
      // value. For (-20, 20) the length is about 28.3, which is beyond 18, so the ball leaves at
      // 36 along the same diagonal.
      ball->body->SetVelocity(c.before);
      ball->OnHit(*target);
    });
    const Vec2 v = ball->body->velocity();
    EXPECT_NEAR(v.Magnitude(), c.after, 1e-4);
    EXPECT_NEAR(v.x, c.before.Normalized().x * c.after, 1e-4);
    EXPECT_NEAR(v.y, c.before.Normalized().y * c.after, 1e-4);
    // The synced velocity must equal the body's after the correction, because clients take their
    // course from it.
    EXPECT_EQ(ball->Velocity.Value(), v);
    EXPECT_EQ(ball->hp.Value(), Row(0).Hp - 1);
    EXPECT_EQ(ball->text->text, std::to_string(Row(0).Hp - 1));
  }
}

// A ball with zero velocity has no direction to keep, so the contact has to supply one. The test
// leaves that direction open and checks its signs and the base speed; it repeats the launch
// because a single run could meet the sign checks by luck.
TEST_F(BallMatch, BallAtRestLeavesAContactWithNonNegativeComponentsAtBaseSpeed) {
  Start(EmptyField(), /*withClient=*/false);
  GameObject* target = server_->world->CreateObject("target");
  for (int i = 0; i < 20; ++i) {
    BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1);
    ASSERT_EQ(ball->body->velocity(), Vec2{});
    server_->In([&] { ball->OnHit(*target); });
    const Vec2 v = ball->body->velocity();
    EXPECT_GE(v.x, 0.0f);
    EXPECT_GE(v.y, 0.0f);
    EXPECT_NEAR(v.Magnitude(), 12.0f, 1e-4);
  }
}

TEST_F(BallMatch, ClientFollowsTheServersContactCorrection) {
  Start(EmptyField());
  GameObject* target = server_->world->CreateObject("target");
  BallBase* ball = Launch(0, {1.0f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0);
  match_->Step(2);
  BallBase* copy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  // The client's own physics went astray.
  client_->In([&] {
    // Both place and velocity are put wrong, so the checks below fail unless the server's
    // correction replaces the two of them.
    copy->gameObject().SetPosition({-3.0f, -3.0f, 0.0f});
    copy->body->SetVelocity({5.0f, 5.0f});
  });

  Vec3 at;
  server_->In([&] {
    ball->body->SetVelocity({30.0f, 0.0f});
    ball->OnHit(*target);
    // Read in the same block as the hit, before a step can move the ball, so this is the place the
    // contact happened.
    at = ball->gameObject().position();
  });
  match_->Step(1);
  EXPECT_EQ(copy->body->velocity(), (Vec2{36.0f, 0.0f}));
  const Vec3 c = copy->gameObject().position();
  // The corrected velocity, 30 raised to 36, points along +x. The height must therefore match the
  // contact, while x may already have run ahead by up to 36 * 0.05 = 1.8 units.
  EXPECT_NEAR(c.y, at.y, 1e-4);
  EXPECT_GE(c.x, at.x);
  EXPECT_LT(c.x, at.x + 36.0f * 0.05f);  // at most a couple of physics ticks past the corrected place
}

// The ball is launched at rest, and the contacts are handed to the client's copy by hand. Its hit
// points thus change just where the test changes them on the server, and each stage of the ending
// can be looked at separately.
TEST_F(BallMatch, ClientHidesABallAtItsLastHitPointBeforeTheServerEndsIt) {
  Start(Arena());
  BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0);
  const ObjectId serverId = ball->gameObject().id();
  server_->In([&] { ball->hp.SetValue(2); });
  match_->Step(2);
  BallBase* copy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text->text, "2");
  GameObject* wall = FirstWall(*client_);
  ASSERT_NE(wall, nullptr);

  // Two hit points: the contact there is not the last one.
  client_->In([&] { copy->OnContactBegin(ContactWith(*copy, *wall)); });
  EXPECT_TRUE(copy->gameObject().activeSelf());
  EXPECT_EQ(copy->hp.Value(), 2);

  // One hit point: the client hides the ball at once and leaves hp to the server.
  server_->In([&] { ball->hp.SetValue(1); });
  match_->Step(2);
  client_->In([&] { copy->OnContactBegin(ContactWith(*copy, *wall)); });
  EXPECT_FALSE(copy->gameObject().activeSelf());
  // Hiding is a forecast: the value stays 1 and the server's ball lives on, so the real end still
  // has to come from the server.
  EXPECT_EQ(copy->hp.Value(), 1);
  EXPECT_TRUE(Alive(*server_, serverId));
  EXPECT_NE(CopyOn<BallBase>(*client_, *ball), nullptr);  // the despawn has not come yet

  // The server's own last contact ends it everywhere; the client's copy goes back to the pool.
  const ObjectId copyId = copy->gameObject().id();
  // `LoseHp` returns true here because it takes the last hit point, from 1 to 0, and that ends the
  // ball.
  server_->In([&] { EXPECT_TRUE(ball->LoseHp()); });
  match_->Step(2);
  EXPECT_FALSE(Alive(*server_, serverId));
  // Pooling keeps the client's object alive after the despawn, so the end shows in `IsSpawned`.
  // Picture and text must be empty, or the next ball to use the object could start with the old
  // look.
  ASSERT_TRUE(Alive(*client_, copyId));
  EXPECT_FALSE(copy->IsSpawned());
  EXPECT_TRUE(copy->sprite->sprite.empty());
  EXPECT_TRUE(copy->text->text.empty());
}

TEST_F(BallMatch, OnlyANormalBallCapturesAndNeverItsOwnPlayersBrick) {
  // Bricks 0..2 in a row; player 2's balls are on "player_3".
  Start(Arena({{-2.0f, 3.0f}, {0.0f, 3.0f}, {2.0f, 3.0f}}), /*withClient=*/false);
  struct Case {
    int type;
    int brickOwner;  // -1 neutral
    int ownerAfter;
  };
  const Case cases[] = {
      {0, -1, 2},   // neutral: captured
      {0, 3, 2},    // another colour: captured
      {0, 2, 2},    // the ball's own colour: the layers match, nothing happens
      {1, -1, -1},  // heavy: never captures
      {2, -1, -1}, {3, 3, 3}, {4, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " on a brick of " + std::to_string(c.brickOwner));
    Brick& brick = ServerBrick(1);
    // Each case reuses brick 1, so its owner is set afresh; otherwise a capture in one case would
    // carry over into the next.
    server_->In([&] { brick.ChangePlayerId(c.brickOwner, false); });
    BallBase* ball = Launch(c.type, {0.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 2);
    server_->In([&] {
      ball->body->SetVelocity({3.0f, 4.0f});
      // Handing the contact over directly skips the collision filtering, so the ball also meets a
      // brick of its own colour, which it would pass through in flight. That is why this case
      // costs a hit point too.
      ball->OnContactBegin(ContactWith(*ball, brick.gameObject()));
    });
    EXPECT_EQ(brick._playerId, c.ownerAfter);
    // The status byte is the owner plus one, with 0 for neutral: owner -1 gives 0 and owner 2
    // gives 3. The neighbours 0 and 2 must stay at 0, which shows that the capture did not spread.
    EXPECT_EQ(ServerStatus(1), static_cast<uint8_t>(c.ownerAfter + 1));
    EXPECT_EQ(ServerStatus(0), 0);
    EXPECT_EQ(ServerStatus(2), 0);
    // Every contact costs a hit point and resets the speed, capture or not.
    EXPECT_EQ(ball->hp.Value(), Row(c.type).Hp - 1);
    EXPECT_NEAR(ball->body->velocity().Magnitude(), static_cast<float>(Row(c.type).Speed), 1e-4);
  }
}

TEST_F(BallMatch, NormalBallCapturesInFlightAndTheClientSeesItAll) {
  // A brick in the path; the ball captures it, rebounds off the far wall and passes through it.
  Start(Arena({{4.0f, 0.0f}}));
  BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  ASSERT_TRUE(match_->StepUntil([&] { return ServerStatus(0) == 1; }, 1.0f));
  EXPECT_EQ(ball->hp.Value(), Row(0).Hp - 1);
  // The ball has already bounced back when the speed rule runs, so the rule keeps the rebound
  // direction and not the one it arrived with.
  EXPECT_LT(ball->body->velocity().x, 0.0f);
  EXPECT_NEAR(ball->body->velocity().Magnitude(), 12.0f, 1e-3);

  // Off the left wall (x = -8), then back through its own brick to the right wall (x = 8).
  ASSERT_TRUE(match_->StepUntil([&] { return ball->hp.Value() == Row(0).Hp - 3; }, 4.0f));
  EXPECT_EQ(ServerStatus(0), 1);
  EXPECT_NEAR(ball->body->velocity().Magnitude(), 12.0f, 1e-3);

  match_->Step(3);
  BallBase* copy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ClientBrick(0)._playerId, 0);
  // Three points are gone, for the brick, the left wall and the right wall; the passage through
  // its own brick costs none. That path is about 25 units after the first hit, some 2.1 s at speed
  // 12, well within the 4 s allowed.
  EXPECT_EQ(copy->text->text, std::to_string(Row(0).Hp - 3));
  EXPECT_LT((copy->gameObject().position() - ball->gameObject().position()).Magnitude(), 0.5f);
}

TEST_F(BallMatch, ExplodingBallCapturesWithinThreeAndTheClientShowsTheFadingEffect) {
  // Bricks 0..2 lie within 3 of where the ball strikes brick 0 (about x = 3.25); 3 and 4 do not.
  Start(Arena({{4.0f, 0.0f}, {5.0f, 0.0f}, {4.0f, 2.0f}, {7.0f, 0.0f}, {4.0f, -4.0f}}));
  BallBase* ball = Launch(3, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  const ObjectId id = ball->gameObject().id();
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, id); }, 2.0f));
  // Measured from (3.25, 0), the centres of bricks 0 to 2 are about 0.75, 1.75 and 2.1 away. Brick
  // 3 is 3.75 away and brick 4 about 4.1, and even their nearest edges lie beyond 3, so the result
  // does not hang on how the distance is taken.
  EXPECT_EQ(ServerStatus(0), 1);
  EXPECT_EQ(ServerStatus(1), 1);
  EXPECT_EQ(ServerStatus(2), 1);
  EXPECT_EQ(ServerStatus(3), 0);
  EXPECT_EQ(ServerStatus(4), 0);

  ASSERT_TRUE(match_->StepUntil([&] { return client_->world->FindRoot("ExplosionEffect") != nullptr; }, 0.5f));
  GameObject* effect = client_->world->FindRoot("ExplosionEffect");
  EXPECT_NEAR(effect->position().x, 3.25f, 0.3f);
  EXPECT_NEAR(effect->position().y, 0.0f, 0.05f);
  auto* picture = effect->GetComponent<engine::SpriteRenderer>();
  // The id is kept because the effect destroys itself when it has faded, after which its pointer
  // must not be used. For the same reason the picture is read only after the check that the effect
  // is alive.
  const ObjectId effectId = effect->id();
  match_->StepSeconds(0.25f);
  ASSERT_TRUE(Alive(*client_, effectId));
  // About half the opacity is left after 0.25 s, and after 0.55 s in all the effect must be gone.
  // The wide band allows for the steps that passed before the effect was found.
  EXPECT_GT(picture->color.a, 0.3f);
  EXPECT_LT(picture->color.a, 0.7f);
  match_->StepSeconds(0.3f);
  EXPECT_FALSE(Alive(*client_, effectId));
  EXPECT_EQ(server_->world->FindRoot("ExplosionEffect"), nullptr);  // a dedicated server shows nothing
}

TEST_F(BallMatch, ExplodingBallWithoutEndEffectEndsWithoutExploding) {
  Start(Arena({{4.0f, 0.0f}, {5.0f, 0.0f}}));
  BallBase* ball = Launch(3, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0, /*withEndEffect=*/false);
  const ObjectId id = ball->gameObject().id();
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, id); }, 2.0f));
  // The extra time gives a late explosion the chance to show up. Even the struck brick 0 stays
  // neutral, so a type 3 ball captures through its explosion and not through the contact.
  match_->StepSeconds(0.2f);
  EXPECT_EQ(ServerStatus(0), 0);
  EXPECT_EQ(ServerStatus(1), 0);
  EXPECT_EQ(client_->world->FindRoot("ExplosionEffect"), nullptr);
}

TEST_F(BallMatch, HostShowsTheEndEffectAndKeepsItsBallOnItsOwnTrack) {
  StartHost(Arena({{4.0f, 0.0f}}));
  match_->Step(3);
  GameObject* target = server_->world->CreateObject("target");
  BallBase* mover = Launch(0, {0.0f, -3.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1);
  match_->Step(1);
  // The host's ball is the server's own: the correction it broadcasts must not pull it back.
  Vec3 at;
  server_->In([&] {
    mover->OnHit(*target);
    // Moved on before the broadcast comes back to the host's own client.
    at = mover->gameObject().position() + Vec3{1.0f, 0.0f, 0.0f};
    // Shifted a whole unit past the contact, so a ball pulled back by its own broadcast would miss
    // the expected place by far more than the tolerance.
    mover->gameObject().SetPosition(at);
  });
  // The physics ticks are counted rather than assumed from the number of match steps. At speed 12
  // and 0.02 s a tick, the ball must advance 0.24 units for each one.
  const uint64_t ticksBefore = server_->world->fixedTickCount();
  match_->Step(6);
  const float ticks = static_cast<float>(server_->world->fixedTickCount() - ticksBefore);
  EXPECT_NEAR(mover->gameObject().position().x, at.x + 12.0f * 0.02f * ticks, 1e-3);

  BallBase* ball = Launch(3, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  const ObjectId id = ball->gameObject().id();
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, id); }, 2.0f));
  EXPECT_EQ(ServerStatus(0), 1);
  // A host shows the effect in the same world that runs the server, whereas a dedicated server's
  // world has none.
  EXPECT_TRUE(match_->StepUntil([&] { return server_->world->FindRoot("ExplosionEffect") != nullptr; }, 0.5f));
}

TEST_F(BallMatch, BaseMoverTakesTheBaseToTheStruckObjectsOwnPosition) {
  Start(Arena({{4.0f, 2.0f}}));
  Player* owner = ServerPlayer(0);
  ASSERT_NE(owner, nullptr);

  // Against a brick: its centre, not the point of contact at x = 3.5.
  BallBase* first = Launch(4, {0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  const ObjectId firstId = first->gameObject().id();
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, firstId); }, 2.0f));
  // The comparison is exact: the base takes the brick's own position, and both the player's object
  // and the synced `BasePos` must hold it.
  EXPECT_EQ(owner->gameObject().position(), (Vec3{4.0f, 2.0f, 0.0f}));
  EXPECT_EQ(owner->BasePos.Value(), (Vec3{4.0f, 2.0f, 0.0f}));
  EXPECT_EQ(ServerStatus(0), 0);  // type 4 captures nothing

  // Against a wall: the wall cell's origin, not the contact point at x = 7.5.
  BallBase* second = Launch(4, {0.0f, -2.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  const ObjectId secondId = second->gameObject().id();
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, secondId); }, 2.0f));
  // This ball flies at y = -2, clear of the brick at y = 2, and reaches the wall on x = 8.
  EXPECT_EQ(owner->BasePos.Value(), (Vec3{8.0f, -2.0f, 0.0f}));
  match_->Step(3);
  EXPECT_EQ(ClientOwnPlayer()->BasePos.Value(), (Vec3{8.0f, -2.0f, 0.0f}));
}

// Player 5 is not in the match, so the ball has no owner to move. It must still end at its
// contact, with the failed lookup logged and no base move reported.
TEST_F(BallMatch, BaseMoverOfAPlayerWhoLeftMovesNothing) {
  Start(Arena(), /*withClient=*/false);
  BallBase* ball = Launch(4, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 5);
  const ObjectId id = ball->gameObject().id();
  // The capture has to exist before the match is stepped, since the lookup fails during those
  // steps.
  engine::LogCapture log;
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, id); }, 2.0f));
  EXPECT_TRUE(log.Contains("5 not in _clientIdDic", "server"));
  EXPECT_FALSE(log.Contains("on move base"));
}

TEST_F(BallMatch, SpeedUpTriplesTheBaseSpeedOnTheServerOnly) {
  Start(EmptyField());
  BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {0.6f, 0.8f, 0.0f}, 0);
  BallBase* resting = Launch(0, {2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0);
  match_->Step(1);
  BallBase* copy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);

  const Vec2 before = copy->body->velocity();
  client_->In([&] { copy->SpeedUp(); });
  // On a client the call must change nothing; the copy speeds up when the server's new velocity
  // arrives, as the last check shows.
  EXPECT_EQ(copy->body->velocity(), before);

  server_->In([&] {
    ball->SpeedUp();
    resting->SpeedUp();
  });
  EXPECT_NEAR(ball->body->velocity().x, 0.6f * 36.0f, 1e-4);
  EXPECT_NEAR(ball->body->velocity().y, 0.8f * 36.0f, 1e-4);
  EXPECT_EQ(ball->Velocity.Value(), ball->body->velocity());
  // A ball at rest stays at rest, since three times the speed along no direction is still zero. A
  // contact differs: it gives such a ball a direction.
  EXPECT_EQ(resting->body->velocity(), Vec2{});
  match_->Step(1);
  EXPECT_EQ(copy->body->velocity(), ball->Velocity.Value());
}

TEST_F(BallMatch, ABallThatLeavesTheFieldEnds) {
  Start(Arena());  // walls on x = +-8, y = +-6
  struct Case {
    const char* what;
    Vec3 pos;
    Vec3 dir;
    bool ends;
  };
  // Ids are kept instead of ball pointers, because two of the balls are expected to be gone when
  // the results are read.
  std::vector<std::pair<const Case*, ObjectId>> launched;
  const Case cases[] = {
      {"launched beyond the walls", {30.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, true},
      {"far off, flying away", {-500.0f, 500.0f, 0.0f}, {-0.6f, 0.8f, 0.0f}, true},
      {"inside, rebounding off the walls", {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, false},
  };
  for (const Case& c : cases) launched.emplace_back(&c, Launch(0, c.pos, c.dir, 0)->gameObject().id());
  match_->Step(3);
  // Comparing with `ends` checks both ways: the balls outside must be gone, and the one inside
  // must still be there.
  for (const auto& [c, id] : launched) EXPECT_EQ(!Alive(*server_, id), c->ends) << c->what;
}

TEST_F(BallMatch, EndedBallLeavesItsOwnersListOfBalls) {
  Start(EmptyField());
  Player* owner = ServerPlayer(0);
  ASSERT_NE(owner, nullptr);
  // The player sends the ball itself, which enters it in `curBalls`; the size check then makes
  // `front()` valid.
  server_->In([&] { owner->SendBall({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, true); });
  ASSERT_EQ(owner->curBalls.size(), 1u);
  BallBase* ball = owner->curBalls.front();
  match_->Step(2);
  EXPECT_EQ(ClientOwnPlayer()->BallCount(), 1);

  server_->In([&] {
    // With one hit point left, a single `LoseHp` ends the ball. The owner's list and count must
    // then drop to zero, and so must the count on the client.
    ball->hp.SetValue(1);
    EXPECT_TRUE(ball->LoseHp());
  });
  match_->Step(2);
  EXPECT_TRUE(owner->curBalls.empty());
  EXPECT_EQ(owner->BallCount(), 0);
  EXPECT_EQ(ClientOwnPlayer()->BallCount(), 0);
}

}  // namespace
}  // namespace skiprock::game::balltest
