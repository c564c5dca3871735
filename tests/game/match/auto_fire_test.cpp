// Auto-fire: one launch at a time, the next once the local player's ball has appeared on this
// process, on a client and on a host alike.
#include <gtest/gtest.h>

#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "match_harness.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

/// Runs the auto-fire test once per frame for `frames` frames; returns how many it launched.
int AutoFire(MatchHarness& match, Peer& peer, int frames) {
  int launched = 0;
  for (int i = 0; i < frames; ++i) {
    launched += peer.In([&] { return peer.gm().CheckAutoShoot({0, 1}) ? 1 : 0; });
    match.Step();
  }
  return launched;
}

TEST(AutoFire, AClientWaitsForItsBallBeforeTheNextLaunch) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil(
      [&] { return client.gm().OwnerPlayer != nullptr && client.gm().GameStatus == GameStatus::Playing; }));
  Player* onServer = server.In([&] { return server.gm().GetPlayerFromId(client.gm().OwnerPlayer->PlayerId()); });
  server.In([&] { onServer->energy.SetValue(19); });
  match.Step(2);
  client.gm().SetIsAuto(true);
  EXPECT_EQ(AutoFire(match, client, 5), 0) << "19 energy cannot pay 20";

  server.In([&] { onServer->energy.SetValue(100); });
  match.Step(2);
  EXPECT_TRUE(client.In([&] { return client.gm().CheckAutoShoot({0, 1}); }));
  EXPECT_TRUE(client.gm().IsSendingFire());
  EXPECT_FALSE(client.In([&] { return client.gm().CheckAutoShoot({0, 1}); })) << "the first ball is not here yet";
  ASSERT_TRUE(match.StepUntil([&] { return !client.gm().IsSendingFire(); })) << "its spawn lowers the flag";
  EXPECT_EQ(onServer->curBalls.size(), 1u);
  EXPECT_GE(AutoFire(match, client, 60), 1);
}

TEST(AutoFire, AHostKeepsFiringAsItsBallsSpawn) {
  MatchHarness match;
  Peer& host = match.StartHost();
  Player* me = host.gm().OwnerPlayer;
  ASSERT_NE(me, nullptr);
  host.In([&] { me->energy.SetValue(100); });
  host.gm().SetIsAuto(true);
  EXPECT_EQ(AutoFire(match, host, 10), 5) << "100 energy pays five launches of 20";
  EXPECT_EQ(me->curBalls.size(), 5u);
  EXPECT_FALSE(host.gm().IsSendingFire());
}

}  // namespace
}  // namespace skiprock::game
