// Launching, buffs and hits: energy, the ball limit on each path, split twins, extra balls, hits.
#include <gtest/gtest.h>

#include <cmath>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/player/player.h"
#include "game/rules/config.h"
#include "game/rules/util.h"
#include "match_harness.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Drives launches, buffs and hits on one player in a match of a server and two clients. That
// player is held twice: mine is the copy on its owner a, and onServer is the server's copy, whose
// energy and balls decide the results. Tests act on either copy inside that peer's In, then step
// the match so that requests reach the server and values or toasts come back. The second client b
// shows what others see and plays the rival.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = &match.StartServer();
    a = &match.AddClient("a");
    b = &match.AddClient("b");
    // Both clients must see two players, since later tests look the player up on b and read toasts
    // there.
    ASSERT_TRUE(match.StepUntil([&] {
      return a->gm().OwnerPlayer && b->gm().OwnerPlayer && b->gm().GetPlayerCount() == 2 &&
             a->gm().GetPlayerCount() == 2;
    }));
    mine = a->gm().OwnerPlayer;
    // The player index is the common key between peers; the two pointers lead to separate objects
    // in separate worlds.
    onServer = server->In([&] { return server->gm().GetPlayerFromId(mine->PlayerId()); });
  }
  // The steps carry the new value to the owner's copy, because the client checks energy itself
  // before it sends a launch.
  void SetEnergy(int e) {
    server->In([&] { onServer->energy.SetValue(e); });
    match.Step(2);
  }
  size_t LiveBalls() const { return onServer->curBalls.size(); }

  MatchHarness match;
  Peer* server = nullptr;
  Peer* a = nullptr;
  Peer* b = nullptr;
  Player* mine = nullptr;
  Player* onServer = nullptr;
};

TEST_F(LaunchTest, AClientLaunchCostsTwentyAndNeedsTheEnergy) {
  engine::LogCapture log;
  // One short of the cost of 20. The warning is logged on a, so the client turned the launch down
  // itself.
  SetEnergy(19);
  a->In([&] { mine->SendBallFromPlayer({0, 1, 0}, false); });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 0u);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "energy not enough", "a"), 1u);

  // Exactly two launches' worth: 40 - 20 - 20 = 0, so the third below finds nothing left.
  SetEnergy(40);
  a->In([&] {
    mine->SendBallFromPlayer({0, 1, 0}, false);
    mine->SendBallFromPlayer({1, 1, 0}, false);
  });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 2u);
  EXPECT_EQ(onServer->energy.Value(), 0);
  EXPECT_EQ(mine->BallCount(), 2) << "ballCount reaches the owner";
  a->In([&] { mine->SendBallFromPlayer({0, 1, 0}, false); });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 2u) << "the third is refused";
  // Of the four attempts in this test only the two paid ones are logged as launches.
  EXPECT_EQ(log.Count("launch ball dir:", "a"), 2u);
}

TEST_F(LaunchTest, TheServerChecksEveryLaunchRequest) {
  engine::LogCapture log;
  // Plenty of energy, so a refusal below cannot come from the cost, and the unchanged 100 shows
  // that no refused request was charged.
  SetEnergy(100);
  const engine::Vec3 base = onServer->BasePos.Value();
  // Calls the RPC directly and so goes round the client-side checks in SendBallFromPlayer. Each
  // request spoils one argument and keeps the rest valid.
  a->In([&] {
    mine->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base, mine->PlayerId() + 1, 0);  // someone else's index
    mine->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base + engine::Vec3(5, 0, 0), mine->PlayerId(), 0);  // far away
    mine->SubmitLaunchBallRequestServerRpc({0, 5, 0}, base, mine->PlayerId(), 0);  // not a unit direction
    mine->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base, mine->PlayerId(), 7);  // no such type
  });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 0u);
  EXPECT_EQ(onServer->energy.Value(), 100);
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "argument out of range: ball type (7)", "server"), 1u)
      << "an unknown type is a neutral answer, not an exception";
  a->In([&] { mine->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base, mine->PlayerId(), 0); });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 1u) << "later calls are handled normally";

  // This is b's copy of a's player. b does not own it, so the call is stopped on b, where the
  // message is logged.
  Player* mineOnB = b->In([&] { return b->gm().GetPlayerFromId(mine->PlayerId()); });
  ASSERT_NE(mineOnB, nullptr);
  b->In([&] { mineOnB->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base, mine->PlayerId(), 0); });
  match.Step(3);
  EXPECT_EQ(LiveBalls(), 1u);
  EXPECT_GE(log.Count("Only the owner can invoke a ServerRpc that requires ownership!", "b"), 1u);
}

TEST_F(LaunchTest, EveryLaunchPathStopsPastThirtyBallsAndSaysSoSparingly) {
  engine::LogCapture log;
  server->In([&] {
    onServer->energy.SetValue(0);
    // The limit is tested before adding: with 30 live the launch goes through and makes 31, with
    // 31 live it is refused. The final true makes the launch free, which is why energy 0 does not
    // matter.
    for (int i = 0; i < 31; ++i) onServer->SendBall({0, 1, 0}, onServer->gameObject().position(), true);
    EXPECT_EQ(LiveBalls(), 31u) << "free launches at energy 0; with 30 live a 31st still goes";
    // The hundred refusals fall within one call with no step between, so the once-a-second warning
    // may appear a single time.
    for (int i = 0; i < 100; ++i) onServer->SendBall({0, 1, 0}, onServer->gameObject().position(), true);
    EXPECT_EQ(LiveBalls(), 31u);
  });
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "ball count over max", "server"), 1u) << "at most once a second";

  // A client that skips its own test and has all the energy it wants still gets no more.
  server->In([&] { onServer->energy.SetValue(100000); });
  match.Step(2);
  const engine::Vec3 base = onServer->BasePos.Value();
  a->In([&] {
    for (int i = 0; i < 60; ++i) mine->SubmitLaunchBallRequestServerRpc({0, 1, 0}, base, mine->PlayerId(), 0);
  });
  match.Step(3);
  // An upper bound, because the number still live after the steps need not be exactly 31.
  EXPECT_LE(LiveBalls(), 31u);
  EXPECT_EQ(mine->BallCount(), static_cast<int>(LiveBalls())) << "the one-byte count never wraps";
}

TEST_F(LaunchTest, SplitAddsOneTwinThirtyDegreesLeftOfEachBall) {
  engine::LogCapture log;
  server->In([&] {
    // With no balls to copy, Split must add none and log no position.
    onServer->Split();
    EXPECT_EQ(LiveBalls(), 0u);
  });
  EXPECT_EQ(log.Count("Split pos", "server"), 0u);
  server->In([&] {
    onServer->SendBall({1, 0, 0}, onServer->gameObject().position(), true);
    onServer->SendBall({0, -1, 0}, onServer->gameObject().position(), true);
    onServer->GetBuff(ItemType::Split);
    // The loop below indexes up to 3, so a wrong count has to stop here. Inside a lambda ASSERT
    // leaves only the lambda.
    ASSERT_EQ(LiveBalls(), 4u);
    // Twins are appended after the existing balls, so with two sources the twin of ball i sits at
    // i + 2. For a source of (12, 0) the twin has x = 12 cos 30, about 10.39, and a y of size 6.
    for (int i = 0; i < 2; ++i) {
      const engine::Vec2 source = onServer->curBalls[i]->Velocity.Value();
      const engine::Vec2 twin = onServer->curBalls[i + 2]->Velocity.Value();
      const engine::Vec2 expected = Rotate(source, 30.0f).Normalized() * 12.0f;
      EXPECT_NEAR(twin.x, expected.x, 1e-3f);
      EXPECT_NEAR(twin.y, expected.y, 1e-3f);
    }
  });
  match.Step(2);
  EXPECT_EQ(a->ui.toasts.back(), "分裂");
  EXPECT_EQ(b->ui.toasts.back(), "分裂") << "every client sees every player's buff";
}

TEST_F(LaunchTest, ExtraBallBroadcastsFirstThenLaunchesEightFromTheBase) {
  server->In([&] { onServer->GetBuff(ItemType::ExtraBall); });
  EXPECT_EQ(LiveBalls(), 8u);
  // Checked before any step, while the balls still stand where they were launched.
  for (BallBase* ball : onServer->curBalls) {
    EXPECT_EQ(ball->Position.Value(), onServer->startPos->position());
  }
  match.Step(3);
  EXPECT_EQ(b->ui.toasts.back(), "额外球");
  EXPECT_EQ(mine->BallCount(), 8);
}

TEST_F(LaunchTest, SpeedUpTriplesOnlyTheBallsAliveNow) {
  server->In([&] {
    onServer->SendBall({1, 0, 0}, onServer->gameObject().position(), true);
    onServer->GetBuff(ItemType::SpeedUp);
    onServer->SendBall({1, 0, 0}, onServer->gameObject().position(), true);
    // Ball 0 was alive at the buff and goes from 12 to 36; ball 1 came after it and keeps the
    // normal 12.
    EXPECT_NEAR(onServer->curBalls[0]->Velocity.Value().Magnitude(), 36.0f, 1e-3f);
    EXPECT_NEAR(onServer->curBalls[1]->Velocity.Value().Magnitude(), 12.0f, 1e-3f);
  });
  match.Step(2);
  EXPECT_EQ(a->ui.toasts.back(), "加速");
}

TEST_F(LaunchTest, AHitPlayerLosesEnergyBallsAndTerritoryAndRestartsAtItsStart) {
  const int me = mine->PlayerId();
  const engine::Vec3 start = Config::Get().PlayerStartPos[me];
  server->In([&] {
    for (int i = 0; i < 3; ++i) onServer->SendBall({1, 0, 0}, onServer->gameObject().position(), true);
    onServer->energy.SetValue(80);
    server->gm().BattleMap->OnExplosion({0, 0, 0}, 4.0f, me);  // some territory far from the base
  });
  // Moves the base off its start, as otherwise the return to the start could not be seen. The
  // steps that follow bring the move to the server, whose position picks the brick that is hit.
  a->In([&] { mine->MoveBaseDir({0.3f, 0.3f, 0}); });
  match.Step(5);
  // Capture is a share of the field, so multiplying by the brick count gives bricks. More than 20
  // makes the later drop to 9 a real loss.
  ASSERT_GT(server->gm().BattleMap->GetPlayerMapCapture(me) * server->gm().BattleMap->BrickCount(), 20.0f);
  // Another player takes the cell under the base.
  const int other = b->gm().OwnerPlayer->PlayerId();
  server->In([&] { server->gm().BattleMap->GetBrickFromPos(onServer->gameObject().position())->BrickOnHit(other); });
  // Read with no step after the hit, so energy and balls are cleared within the BrickOnHit call
  // itself, while ballCount follows after the despawns.
  EXPECT_EQ(onServer->energy.Value(), 0);
  EXPECT_TRUE(onServer->curBalls.empty());
  match.Step(3);
  EXPECT_EQ(onServer->ballCount.Value(), 0) << "the destroyed balls' despawns";
  EXPECT_NEAR(server->gm().BattleMap->GetPlayerMapCapture(me) * server->gm().BattleMap->BrickCount(), 9.0f, 0.01f)
      << "only the fresh base block";
  EXPECT_EQ(onServer->BasePos.Value(), start);
  EXPECT_EQ(mine->gameObject().position(), start) << "the owner snaps back";
  // Long enough for one recovery of 10, which lifts the energy from 0 to 10.
  match.StepSeconds(1.1f);
  EXPECT_EQ(onServer->energy.Value(), 10) << "recovery goes on";
}

}  // namespace
}  // namespace skiprock::game
