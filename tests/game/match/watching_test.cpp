// A spectator watches without a seat: approved without a player, in neither the player count nor
// the seats, shown the whole field as it stands, its launches going nowhere; the cap refuses more.
#include <gtest/gtest.h>

#include "game/map/battle_map.h"
#include "game/player/player.h"
#include "game/rules/server_info.h"
#include "match_harness.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

bool Playing(const Peer& p) { return p.gm().GameStatus == GameStatus::Playing && p.gm().OwnerPlayer != nullptr; }

Peer& AddSpectator(MatchHarness& match, const std::string& name) {
  Peer& s = match.AddPeer(name);
  s.net->settings().spectator = true;
  s.In([&] { s.gm().StartClient(ServerInfo("127.0.0.1", MatchHarness::kPort, 0, 0)); });
  return s;
}

TEST(Spectator, WatchesTheWholeFieldWithoutASeatAndItsLaunchesGoNowhere) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a); }));
  match.StepSeconds(1.0f);

  Peer& watcher = AddSpectator(match, "watcher");
  ASSERT_TRUE(match.StepUntil([&] { return watcher.net->IsConnectedClient() && watcher.gm().BattleMap != nullptr; }));
  match.Step(5);
  EXPECT_EQ(server.gm().GetPlayerCount(), 1) << "the heartbeat's playerCount stays the players'";
  EXPECT_EQ(server.gm().SpectatorCount(), 1);
  EXPECT_EQ(watcher.gm().OwnerPlayer, nullptr) << "it owns nothing";
  EXPECT_TRUE(watcher.gm().IsSpectating());
  EXPECT_EQ(watcher.ui.currentView, "battle_view");
  EXPECT_EQ(watcher.gm().GetPlayerCount(), 1) << "it sees the player";
  const auto field = [](Peer& p) {
    const auto& v = p.gm().BattleMap->_bricksStatus.Values();
    return std::vector<uint8_t>(v.begin(), v.end());
  };
  EXPECT_EQ(field(watcher), field(server)) << "the current state at once";

  // A launch through someone else's player is not its to make: nothing reaches the server.
  Player* other = watcher.gm().PlayersDic().begin()->second;
  ASSERT_NE(other, nullptr);
  watcher.In([&] { other->SendBallFromPlayer({1.0f, 0.0f, 0.0f}, true); });
  match.Step(30);
  int balls = 0;
  for (const auto& [id, player] : server.gm().PlayersDic()) balls += player->BallCount();
  EXPECT_EQ(balls, 0);

  // Two seats' worth of spectators do not fill a match: a player still joins.
  Peer& b = match.AddClient("b");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(b); }));
  EXPECT_EQ(server.gm().GetPlayerCount(), 2);
}

TEST(Spectator, TheCapRefusesOneMoreAndALeavingSpectatorFreesItsPlace) {
  MatchHarness match;
  Peer& server = match.StartServer();
  server.gm().maxSpectators = 1;
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a); }));
  Peer& first = AddSpectator(match, "first");
  ASSERT_TRUE(match.StepUntil([&] { return first.net->IsConnectedClient(); }));
  Peer& second = AddSpectator(match, "second");
  ASSERT_TRUE(match.StepUntil([&] { return !second.net->IsListening(); }));
  EXPECT_EQ(second.net->LastFailure(), "the match has as many spectators as it takes");
  first.In([&] { first.net->Shutdown(); });
  ASSERT_TRUE(match.StepUntil([&] { return server.gm().SpectatorCount() == 0; }));
  Peer& third = AddSpectator(match, "third");
  EXPECT_TRUE(match.StepUntil([&] { return third.net->IsConnectedClient(); }));
}

}  // namespace
}  // namespace skiprock::game
