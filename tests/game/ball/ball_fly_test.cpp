// The flying ball: its fixed flight bounds, the spacing of its pulses, and whom a pulse hurts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ball_fixture.h"
#include "game/rules/config.h"
#include "game/scene/game_layers.h"
#include "platform/engine/presentation.h"
#include "platform/physics/layers.h"

namespace skiprock::game::balltest {
namespace {

// Runs a match frame by frame to pin down where a pulsing ball ends, when its pulse shows and
// which balls the pulse hurts. The tests use a field with no walls or bricks, so nothing but the
// launched balls can touch one another. Balls are launched on the server, time moves only through
// the step calls, and results are read from the server's objects and, where a client is started,
// from its copies. Times are frame counts multiplied by this constant, which is why tolerances are
// given in frames.
constexpr float kFrame = harness::MatchHarness::kFrame;

// Read from the config table, so the expectations below are losses relative to the starting value
// and survive a rebalance.
int Hp(int type) { return Config::Get().BallConfigs[static_cast<size_t>(type)].Hp; }

// Null when the ball is of another class, which is how the tests assert that type 2 launches a
// flying one.
BallFly* AsFly(BallBase* ball) { return dynamic_cast<BallFly*>(ball); }

TEST_F(BallMatch, FlyingBallEndsOnlyStrictlyOutsideItsBounds) {
  Start(EmptyField());
  struct Case {
    Vec3 pos;
    bool stays;
  };
  // Exactly 15 in x and 20 in y still count as inside, on either sign; a hundredth more on a
  // single axis is enough to end the ball.
  const Case cases[] = {{{15.0f, 20.0f, 0.0f}, true},
                        {{-15.0f, -20.0f, 0.0f}, true},
                        {{15.01f, 0.0f, 0.0f}, false},
                        {{0.0f, -20.01f, 0.0f}, false},
                        {{-25.0f, -11.0f, 0.0f}, false}};  // a start position: it flies only from a moved base
  // Ids are noted before stepping because three of the five balls are about to be destroyed, and
  // their pointers must not be used afterwards.
  std::vector<ObjectId> ids;
  std::vector<net::NetworkObjectId> netIds;
  for (const Case& c : cases) {
    BallBase* ball = Launch(2, c.pos, {0.0f, 0.0f, 0.0f}, 0);
    ASSERT_NE(AsFly(ball), nullptr);
    ids.push_back(ball->gameObject().id());
    netIds.push_back(ball->networkObject()->Id());
  }
  match_->Step(3);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(engine::ToString(cases[i].pos));
    EXPECT_EQ(Alive(*server_, ids[i]), cases[i].stays);
    // Looked up by network id, since the server object that the copy belongs to may already be
    // gone.
    net::NetworkObject* copy = client_->net->FindSpawned(netIds[i]);
    EXPECT_EQ(copy != nullptr, cases[i].stays);
    if (copy != nullptr) {
      EXPECT_TRUE(copy->gameObject().activeSelf());
    }
  }
}

TEST_F(BallMatch, FlyingBallCopyOutsideTheBoundsHidesOnTheClientOnly) {
  Start(EmptyField());
  BallBase* ball = Launch(2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0);
  match_->Step(2);
  BallFly* copy = CopyOn<BallFly>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  // Only the copy is moved, 1 past the y limit of 20, while the server's ball stays inside. The
  // client may hide what it sees, but despawning is left to the server, so the copy must remain
  // spawned.
  client_->In([&] { copy->gameObject().SetPosition({0.0f, 21.0f, 0.0f}); });
  match_->Step(1);
  EXPECT_FALSE(copy->gameObject().activeSelf());
  EXPECT_TRUE(copy->IsSpawned());
  EXPECT_TRUE(Alive(*server_, ball->gameObject().id()));
}

// Turns a polled on/off state into the times of its edges. The times are only as fine as the
// polling, here one frame.
struct PulseLog {
  std::vector<float> on;
  std::vector<float> off;
  bool was = false;
  void Observe(const BallFly& fly, float t) {
    const bool now = fly.FlyGo->activeSelf();
    if (now && !was) on.push_back(t);
    if (!now && was) off.push_back(t);
    was = now;
  }
};

TEST_F(BallMatch, PulsesComeAboutEverySecondLastHalfASecondAndNeverOverlap) {
  Start(EmptyField());
  BallFly* fly = AsFly(Launch(2, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0));
  ASSERT_NE(fly, nullptr);
  // The gap bounds further down assume this interval of 1 second; with another value they would
  // have to change too.
  ASSERT_EQ(fly->FlyEffectInter, 1);
  EXPECT_FALSE(fly->FlyGo->activeSelf());
  match_->Step(1);
  BallFly* copy = CopyOn<BallFly>(*client_, *fly);
  ASSERT_NE(copy, nullptr);

  // Times count frames since the launch; the copy was made one frame after it.
  PulseLog server, client;
  bool sawFlash = false;
  // Starts at 2 because one frame has already been stepped. Pulses begin near 0.5, 1.5, 2.5 and
  // 3.5 s, and the last ends near 4.0 s, so stopping at 4.3 s catches four complete pulses and not
  // the fifth.
  for (int frame = 2; frame * kFrame < 4.3f; ++frame) {
    const float t = static_cast<float>(frame) * kFrame;
    match_->Step(1);
    // Worked out before Observe, which overwrites the previous state this compares with.
    const bool starting = fly->FlyGo->activeSelf() && !server.was;
    server.Observe(*fly, t);
    client.Observe(*copy, t);
    if (starting) {
      const engine::Color c = fly->ExplosionSprite->color;
      EXPECT_EQ(c.r, 1.0f);
      EXPECT_EQ(c.g, 0.0f);
      EXPECT_EQ(c.b, 0.0f);
      EXPECT_GT(c.a, 0.9f);  // red, and fading from the first frame on
      sawFlash = true;
    }
  }
  EXPECT_TRUE(sawFlash);

  // First pulse after half a second of flight, then one about every second.
  ASSERT_EQ(server.on.size(), 4u);
  // The loop below indexes off by the same i as on, so a missing end must stop the test here.
  ASSERT_GE(server.off.size(), 4u);
  EXPECT_GE(server.on[0], 0.5f);
  EXPECT_LE(server.on[0], 0.5f + 3 * kFrame);
  for (size_t i = 0; i < server.on.size(); ++i) {
    SCOPED_TRACE("pulse " + std::to_string(i));
    const float shown = server.off[i] - server.on[i];
    // Both edges are seen only on whole frames, hence the slack in frames; the 1e-4 absorbs float
    // rounding in the times.
    EXPECT_GE(shown, 0.5f - kFrame - 1e-4f);
    EXPECT_LE(shown, 0.5f + 2 * kFrame + 1e-4f);
    if (i + 1 < server.on.size()) {
      const float gap = server.on[i + 1] - server.on[i];
      EXPECT_GE(gap, 1.0f - 1e-4f);
      EXPECT_LE(gap, 1.0f + 2 * kFrame + 1e-4f);
      EXPECT_LT(server.off[i], server.on[i + 1]);
    }
  }
  // Every peer pulses on its own clock, at the same pace.
  ASSERT_EQ(client.on.size(), server.on.size());
  // Gaps are compared, not start times, because the client's copy began its clock later than the
  // server's ball.
  for (size_t i = 0; i + 1 < client.on.size(); ++i) {
    EXPECT_NEAR(client.on[i + 1] - client.on[i], server.on[i + 1] - server.on[i], 2 * kFrame + 1e-4f);
  }
}

TEST_F(BallMatch, PulseTakesOneHitPointFromOtherPlayersBallsOnly) {
  Start(EmptyField(), /*withClient=*/false);
  BallBase* fly = Launch(2, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0);
  BallBase* own = Launch(0, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0);
  BallBase* other = Launch(0, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 1);
  // They drift side by side, inside the pulse's reach and clear of one another.
  server_->In([&] {
    // One shared velocity keeps both neighbours exactly 1 away from the flying ball, so each pulse
    // meets the same arrangement. In 1.75 s they rise 3.5, far from the limit of 20.
    for (BallBase* b : {fly, own, other}) b->body->SetVelocity({0.0f, 2.0f});
  });

  // At 0.75 s the first pulse is still showing, so this also proves that a lasting overlap costs
  // one point, not one per frame.
  match_->StepSeconds(0.75f);  // the first pulse comes at 0.5 s
  EXPECT_EQ(other->hp.Value(), Hp(0) - 1);
  EXPECT_EQ(own->hp.Value(), Hp(0));
  EXPECT_EQ(fly->hp.Value(), Hp(2));
  EXPECT_EQ(other->body->velocity(), (Vec2{0.0f, 2.0f}));  // a pulse resets no speed

  // Now at 1.75 s, past the pulse at 1.5 s and before the one at 2.5 s.
  match_->StepSeconds(1.0f);  // the second pulse
  EXPECT_EQ(other->hp.Value(), Hp(0) - 2);
  EXPECT_EQ(own->hp.Value(), Hp(0));
}

TEST_F(BallMatch, ExplosionShapeWithoutABallOnItsParentIsIgnored) {
  Start(EmptyField(), /*withClient=*/false);
  BallBase* ball = Launch(0, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 1);
  server_->In([&] {
    GameObject* stray = server_->world->CreateObject("stray");
    // Far from the ball, so the physics reports no contact of its own and the one handed over
    // below is the only one.
    stray->SetPosition({100.0f, 100.0f, 0.0f});
    GameObject* ring = stray->AddChild("ring");
    ring->SetLayer(physics::LayerTable::Default().Index(kExplosionLayer));
    auto* shape = ring->AddComponent<physics::CircleCollider>(1.0f);
    shape->isTrigger = true;
    ball->OnTriggerBegin(engine::Contact{ball->gameObject().GetComponent<physics::Collider>(), shape, ring});
  });
  EXPECT_EQ(ball->hp.Value(), Hp(0));
}

}  // namespace
}  // namespace skiprock::game::balltest
