// The end of a match played by ten bots over real sockets on 127.0.0.1: five join the server's
// ENet door, four its WebSocket door and one a wss door with a certificate made here by openssl.
// Every client holds the server's field and shares once the play stops, and every bot is ranked
// at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "bot_match.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "match_harness.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::bot {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace bot::testing;

enum class Door { Enet, Ws, Wss };

TEST(MixedTransportMatch, TenBotsOverEnetWsAndWssEndWithTheServersFieldAndAreAllRanked) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("skiprock-mixed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";

  MatchHarness match(11);
  Peer& server = match.AddPeer("server");
  auto doors = std::make_unique<net::CompositeTransport>();
  net::EnetOptions enet;
  enet.bindAddress = "127.0.0.1";
  doors->AddDoor(std::make_unique<net::EnetTransport>(enet));
  net::WebSocketOptions plain;
  plain.bindAddress = "127.0.0.1";
  doors->AddDoor(std::make_unique<net::WebSocketTransport>(plain), 0);
  net::WebSocketOptions secure = plain;
  secure.tlsCertFile = cert;
  secure.tlsKeyFile = key;
  doors->AddDoor(std::make_unique<net::WebSocketTransport>(secure), 0);
  net::CompositeTransport& transport = *doors;
  server.net->SetTransport(std::move(doors));
  server.net->settings().port = 0;
  server.In([&] { server.gm().StartServer(); });
  ASSERT_TRUE(server.net->IsListening());

  const Door plan[] = {Door::Enet, Door::Ws,   Door::Enet, Door::Ws,   Door::Enet,
                       Door::Wss,  Door::Enet, Door::Ws,   Door::Enet, Door::Ws};
  std::vector<Peer*> bots;
  for (size_t i = 0; i < std::size(plan); ++i) {
    Peer& p = match.AddPeer("bot-" + std::to_string(i));
    // One thread steps every peer: a client that stops at the match end must not hold the others
    // (and the server) still while it waits for its closes to be acknowledged.
    net::WebSocketOptions client;
    client.shutdownFlushSeconds = 0.0f;
    client.tls = plan[i] == Door::Wss;
    if (client.tls) client.caFile = cert;
    if (plan[i] == Door::Enet) {
      net::EnetOptions options;
      options.shutdownFlushSeconds = 0.0f;
      p.net->SetTransport(std::make_unique<net::EnetTransport>(options));
    } else {
      p.net->SetTransport(std::make_unique<net::WebSocketTransport>(client));
    }
    const size_t door = plan[i] == Door::Enet ? 0 : plan[i] == Door::Ws ? 1 : 2;
    p.In([&] {
      p.net->settings().connectAddress = "127.0.0.1";
      p.net->settings().connectPort = transport.DoorPort(door);
    });
    SeatBot(p, 700 + i);
    bots.push_back(&p);
  }
  // Every world is built before any client connects: the upgrade deadlines run on the wall clock,
  // and building the later worlds (seconds on a loaded machine) would let the first ones pass
  // unpolled.
  for (Peer* b : bots) b->In([&] { b->net->StartClient(); });
  ASSERT_TRUE(match.StepUntil([&] { return AllPlaying(bots); }, 30.0f)) << "not every bot joined";
  // Play a while, then stop: no more input, and the server ends every ball; the links catch up.
  match.StepSeconds(10.0f);
  StopPlay(server, bots);
  match.StepSeconds(3.0f);
  const uint64_t expected = FieldHash(server);
  EXPECT_GT(CapturedBricks(server), 200u) << "the bots played: bricks beyond their bases changed hands";
  for (size_t i = 0; i < bots.size(); ++i) EXPECT_EQ(FieldHash(*bots[i]), expected) << "bot " << i;

  // Then the match ends, and every bot hears its rank.
  server.In([&] { server.gm().DebugSetGameTimer(static_cast<float>(game::GameConfig::GameTime) - 1.0f); });
  ASSERT_TRUE(match.StepUntil(
      [&] {
        for (Peer* b : bots) {
          if (b->ui.lastDialog != "dialog_game_end") return false;
        }
        return true;
      },
      20.0f))
      << "the match did not end on every bot";
  std::set<int> ranks;
  for (Peer* b : bots) ranks.insert(b->ui.lastDialogData);
  EXPECT_EQ(ranks.size(), bots.size()) << "every bot has a rank of its own";
  EXPECT_EQ(*ranks.begin(), 1);
  EXPECT_EQ(*ranks.rbegin(), static_cast<int>(bots.size()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::bot
