// Whole-match flows across peers: the final ranking, a player leaving, and one run over real ENet.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "platform/netcode/enet_transport.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// The tests read OwnerPlayer right after this wait, so the status alone would not be enough.
bool AllPlaying(std::initializer_list<Peer*> peers) {
  for (Peer* p : peers) {
    if (p->gm().GameStatus != GameStatus::Playing || p->gm().OwnerPlayer == nullptr) return false;
  }
  return true;
}

// Gives player `index` `count` more bricks, far from every base.
void GiveBricks(Peer& server, int index, int count) {
  server.In([&] {
    int given = 0;
    for (Brick* b : server.gm().Bricks()) {
      const engine::Vec3 p = b->gameObject().position();
      // Takes neutral bricks that are not creep, in index order. Bricks given earlier are no
      // longer neutral, so a second call moves on to others. If too few qualify, fewer are given
      // and nothing reports it.
      if (b->_playerId == -1 && b->hp == 0 && std::abs(p.x) < 15 && std::abs(p.y) < 20) {
        b->ChangePlayerId(index, false);
        if (++given == count) break;
      }
    }
  });
}

TEST(MatchFlow, TheFinalRankingReachesEveryClientAsItsRank) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  Peer& b = match.AddClient("b");
  Peer& c = match.AddClient("c");
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying({&a, &b, &c}); }));

  const int ia = a.gm().OwnerPlayer->PlayerId(), ib = b.gm().OwnerPlayer->PlayerId(),
            ic = c.gm().OwnerPlayer->PlayerId();
  // Which client gets which slot is left open, so the test looks up each one's index instead of
  // assuming the order of joining.
  EXPECT_EQ((std::set<int>{ia, ib, ic}), (std::set<int>{0, 1, 2}));
  // With 120 extra bricks for b, 60 for c and none for a, the order is clear whatever each base
  // started with.
  GiveBricks(server, ib, 120);
  GiveBricks(server, ic, 60);
  // Half a second short of 600, where the clock ends the match.
  server.gm().DebugSetGameTimer(599.5f);
  ASSERT_TRUE(match.StepUntil([&] {
    return a.ui.lastDialog == "dialog_game_end" && b.ui.lastDialog == "dialog_game_end" &&
           c.ui.lastDialog == "dialog_game_end";
  }));
  // The dialog's data is the client's own rank, with 1 for the largest holding.
  EXPECT_EQ(b.ui.lastDialogData, 1);
  EXPECT_EQ(c.ui.lastDialogData, 2);
  EXPECT_EQ(a.ui.lastDialogData, 3);
  EXPECT_EQ(log.Count("--------------- CheckGameEnd", "server"), 1u) << "the match end runs once";
  // Counted over all peers' logs: three entries for three clients.
  EXPECT_EQ(log.Count("--------------- OnGameEnd"), 3u);
  EXPECT_EQ(a.gm().GameStatus, GameStatus::Playing) << "a client stays Playing until its end dialog closes";
  EXPECT_FALSE(a.net->IsListening()) << "each client shut its networking down";
}

TEST(MatchFlow, ChosenNamesReachEveryPeerAndTheServerDropsAnUnusableOne) {
  engine::LogCapture log;
  MatchHarness match;
  match.StartServer();
  // Uses AddPeer rather than AddClient so that the name is in the settings before StartClient
  // runs. An empty optional asks for no name at all.
  const auto join = [&](const char* peer, std::optional<std::string> name) -> Peer& {
    Peer& p = match.AddPeer(peer);
    p.net->settings().displayName = std::move(name);
    p.In([&] { p.net->StartClient(); });
    return p;
  };
  Peer& ada = join("ada", " Ada ");  // a raw request, not trimmed by a client's own check
  // Sixteen letters are too many: the server lets the player in but leaves the name empty.
  Peer& long_ = join("long", "abcdefghijklmnop");
  Peer& none = join("none", std::nullopt);
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying({&ada, &long_, &none}); }));
  match.Step(3);
  // Every peer sees every player's name as the server settled it.
  for (Peer* viewer : {&ada, &long_, &none}) {
    std::map<std::string, std::string> names;
    for (const auto& [id, player] : viewer->gm().PlayersDic()) {
      // The viewer's own player gets the key "me", the others their client id, so three entries
      // mean three different players. Entries without a player object are passed over.
      if (player != nullptr)
        names[player == viewer->gm().OwnerPlayer ? "me" : std::to_string(id)] = player->displayName.Value();
    }
    ASSERT_EQ(names.size(), 3u) << viewer->world->name();
  }
  EXPECT_EQ(ada.gm().OwnerPlayer->displayName.Value(), "Ada");
  EXPECT_EQ(none.gm().PlayersDic().at(ada.net->LocalClientId())->displayName.Value(), "Ada");
  EXPECT_EQ(ada.gm().PlayersDic().at(long_.net->LocalClientId())->displayName.Value(), "");
  EXPECT_EQ(none.gm().OwnerPlayer->displayName.Value(), "");
  // One entry, for the long name: asking for none is not an error, and " Ada " is usable once
  // trimmed.
  EXPECT_EQ(log.Count("asked for an unusable name", "server"), 1u);
}

TEST(MatchFlow, AClientLeavingMidMatchFreesItsSlotWhileTheOthersPlayOn) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  Peer& b = match.AddClient("b");
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying({&a, &b}); }));
  const int ia = a.gm().OwnerPlayer->PlayerId();
  BattleMap& map = *server.gm().BattleMap;
  // Makes sure there is something to lose; otherwise the zero after leaving would prove nothing.
  ASSERT_GT(server.In([&] { return map.GetPlayerMapCapture(ia); }), 0.0f);

  a.In([&] { a.net->Shutdown(); });
  ASSERT_TRUE(match.StepUntil([&] { return server.gm().GetPlayerCount() == 1; }));
  EXPECT_EQ(server.gm().GameStatus, GameStatus::Playing) << "the match goes on";
  // Comparing addresses shows that the same map object is still in use and no new match was set
  // up.
  EXPECT_EQ(server.gm().BattleMap, &map) << "not reset";
  EXPECT_EQ(server.In([&] { return map.GetPlayerMapCapture(ia); }), 0.0f) << "its bricks turned neutral";
  EXPECT_FALSE(server.gm().ClientIdDic().contains(ia));
  // The server has dropped the player by now; these frames give the news time to reach b.
  match.Step(10);
  EXPECT_EQ(b.gm().GameStatus, GameStatus::Playing);
  EXPECT_EQ(b.gm().GetPlayerCount(), 1) << "the other client dropped the leaver too";

  Peer& late = match.AddClient("late");
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying({&late}); }));
  // Player indices are slots, not a running count: the newcomer gets the leaver's index.
  EXPECT_EQ(late.gm().OwnerPlayer->PlayerId(), ia) << "the freed slot is reused";
}

TEST(MatchFlow, AClientThatLosesTheServerResetsToTheMainView) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying({&a}); }));
  server.In([&] { server.net->Shutdown(); });
  // The test waits for the view alone; the status, player and map must already be cleared when it
  // shows.
  ASSERT_TRUE(match.StepUntil([&] { return a.ui.currentView == "main_view"; }));
  EXPECT_EQ(a.gm().GameStatus, GameStatus::None);
  EXPECT_EQ(a.gm().OwnerPlayer, nullptr);
  EXPECT_EQ(a.gm().BattleMap, nullptr);
}

// The same match set-up over real UDP on 127.0.0.1.
TEST(MatchFlow, PlayersJoinOverEnet) {
  auto makePeer = [](const std::string& name, uint64_t seed) {
    auto p = std::make_unique<Peer>();
    p->world = std::make_unique<engine::World>(name, seed);
    // The new world is current while its network manager and scene are set up, and the transport
    // and screens are in place before the scene is built.
    engine::World::Scope scope(*p->world);
    p->world->SetSingleton<Screens>(&p->ui);
    p->net = &net::NetworkManager::Of(*p->world);
    net::EnetOptions loopbackOnly;
    loopbackOnly.bindAddress = "127.0.0.1";
    p->net->SetTransport(std::make_unique<net::EnetTransport>(loopbackOnly));
    p->scene = BuildGameScene(*p->world);
    return p;
  };
  auto server = makePeer("enet-server", 1);
  server->net->settings().port = 0;  // any free port
  server->In([&] { server->gm().StartServer(); });
  ASSERT_TRUE(server->net->IsListening());
  // Port 0 lets the system choose, so the real port is known only after the server has started,
  // and the client is told it from here.
  const uint16_t port = server->net->ListeningPort();
  ASSERT_NE(port, 0);

  auto client = makePeer("enet-client", 2);
  client->net->settings().connectAddress = "127.0.0.1";
  client->net->settings().connectPort = port;
  client->In([&] { client->net->StartClient(); });

  bool joined = false;
  for (int frame = 0; frame < 600 && !joined; ++frame) {
    server->world->Step(1.0f / 60.0f);
    client->world->Step(1.0f / 60.0f);
    joined = client->gm().OwnerPlayer != nullptr && client->gm().GameStatus == GameStatus::Playing;
    // Simulated frames run faster than real time, while the packets travel over real sockets. The
    // pause gives them time to arrive; 600 frames allow at least 1.2 real seconds.
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(joined);
  EXPECT_EQ(client->gm().OwnerPlayer->PlayerId(), 0);
  EXPECT_EQ(server->gm().GetPlayerCount(), 1);
  client->In([&] { client->net->Shutdown(); });
  server->In([&] { server->net->Shutdown(); });
}

}  // namespace
}  // namespace skiprock::game
