// A player whose link drops keeps its seat for the grace window and comes back as itself; after
// the window it is removed as before.
#include <gtest/gtest.h>

#include "game/map/battle_map.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "platform/engine/log.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;
using Phase = net::NetworkManager::ClientPhase;

// Cuts a client's in-memory link in mid-match and checks what becomes of its player: resumed,
// removed when the grace runs out, or removed at once. Each test waits until its clients are
// playing, severs one, then steps the match until the server's session or player counts change.
// The tests with a grace set it on the server's settings before StartServer. Playing requires an
// OwnerPlayer as well as the status, so code after such a wait may dereference OwnerPlayer.
bool Playing(const Peer& p) { return p.gm().GameStatus == GameStatus::Playing && p.gm().OwnerPlayer != nullptr; }

// The cast is unchecked, so p must run on a net::MemoryTransport. The peer is not shut down here,
// and passing false for severed opens the same link again.
void Sever(MatchHarness& match, Peer& p, bool severed) {
  match.network().SetSevered(*static_cast<net::MemoryTransport*>(p.net->transport()), severed);
}

TEST(Resume, ADroppedPlayerComesBackAsItselfWithItsTerritoryAndEnergy) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.AddPeer("server");
  server.net->settings().resumeGraceSeconds = 30.0f;
  server.In([&] { server.gm().StartServer(); });
  Peer& a = match.AddClient("a");
  Peer& b = match.AddClient("b");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a) && Playing(b); }));
  const int ia = a.gm().OwnerPlayer->PlayerId();
  const net::ClientId ca = a.net->LocalClientId();
  BattleMap& map = *server.gm().BattleMap;
  const float share = server.In([&] { return map.GetPlayerMapCapture(ia); });
  ASSERT_GT(share, 0.0f);

  Sever(match, a, true);
  ASSERT_TRUE(match.StepUntil([&] { return server.net->HeldSessionCount() == 1; }));
  EXPECT_EQ(a.net->clientPhase(), Phase::Reconnecting);
  // With a 30 second grace, a bound of 20 allows for up to ten seconds having run off before this
  // check.
  EXPECT_GT(a.net->ReconnectSecondsLeft(), 20.0f);
  EXPECT_EQ(a.ui.currentView, "battle_view") << "the frozen battle stays on screen";
  EXPECT_EQ(server.gm().GetPlayerCount(), 2) << "the seat is held";
  EXPECT_EQ(server.net->ConnectedClientIds().size(), 1u) << "a held player is not connected";
  // Read once the seat is held and compared with >= after the resume, since energy may refill in
  // between.
  const float energy = server.gm().PlayersDic().at(ca)->energy.Value();
  match.StepSeconds(3.0f);
  EXPECT_EQ(server.In([&] { return map.GetPlayerMapCapture(ia); }), share) << "its territory is kept";

  Sever(match, a, false);
  // The link is waited for first because Playing looks at game state alone and could not prove a
  // reconnection.
  ASSERT_TRUE(match.StepUntil([&] { return a.net->clientPhase() == Phase::Connected; }, 10.0f));
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a); }));
  EXPECT_EQ(log.Count(fmt::format("player {} resumed", ia), "server"), 1u);
  EXPECT_EQ(server.net->ResumeCount(), 1u);
  EXPECT_EQ(server.net->HeldSessionCount(), 0u);
  EXPECT_EQ(a.net->LocalClientId(), ca) << "the same client id";
  EXPECT_EQ(a.gm().OwnerPlayer->PlayerId(), ia) << "the same player";
  EXPECT_GE(server.gm().PlayersDic().at(ca)->energy.Value(), energy) << "energy kept (and refilled meanwhile)";
  EXPECT_EQ(a.gm().GetPlayerCount(), 2);
  EXPECT_EQ(b.gm().GetPlayerCount(), 2) << "the other client never lost it";
  match.Step(30);
  EXPECT_EQ(a.In([&] { return a.gm().BattleMap->GetPlayerMapCapture(ia); }), server.In([&] {
    return map.GetPlayerMapCapture(ia);
  })) << "the resumed client has the whole field again";
  EXPECT_EQ(a.ui.currentView, "battle_view");
}

TEST(Resume, TheClockStopsWhileOnlyHeldPlayersRemainAndTheGraceEndsInRemoval) {
  MatchHarness match;
  Peer& server = match.AddPeer("server");
  // Eight seconds outlast the two-second clock check below, and what is then left still ends
  // within the ten-second wait for the removal.
  server.net->settings().resumeGraceSeconds = 8.0f;
  server.In([&] { server.gm().StartServer(); });
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a); }));
  const int ia = a.gm().OwnerPlayer->PlayerId();

  Sever(match, a, true);
  ASSERT_TRUE(match.StepUntil([&] { return server.net->HeldSessionCount() == 1; }));
  // Compared for exact equality below, so even one tick of the clock during the two seconds would
  // show.
  const float clock = server.gm().GameTimer();
  match.StepSeconds(2.0f);
  EXPECT_EQ(server.gm().GameTimer(), clock) << "nobody is connected: the clock stops";
  EXPECT_EQ(server.gm().GetPlayerCount(), 1);

  ASSERT_TRUE(match.StepUntil([&] { return server.gm().GetPlayerCount() == 0; }, 10.0f));
  EXPECT_EQ(server.net->ExpiredHoldCount(), 1u);
  EXPECT_FALSE(server.gm().ClientIdDic().contains(ia));
  ASSERT_TRUE(match.StepUntil([&] { return a.ui.currentView == "main_view"; }, 10.0f));
  EXPECT_EQ(a.net->clientPhase(), Phase::Idle);
  EXPECT_EQ(a.net->LastFailure(), "the connection to the server was lost");
}

TEST(Resume, WithoutAGraceADroppedPlayerIsRemovedAtOnce) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Playing(a); }));
  Sever(match, a, true);
  // No grace was set in this test, so the player count must reach zero without a held session
  // remaining.
  ASSERT_TRUE(match.StepUntil([&] { return server.gm().GetPlayerCount() == 0; }));
  EXPECT_EQ(server.net->HeldSessionCount(), 0u);
  ASSERT_TRUE(match.StepUntil([&] { return a.ui.currentView == "main_view"; }));
  EXPECT_EQ(a.net->ResumeCount(), 0u);
}

}  // namespace
}  // namespace skiprock::game
