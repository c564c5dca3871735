// A seeded match of bots over a bad in-memory link (latency, jitter, loss, duplicates), played
// twice: when the play stops, the server and every client hold the same field, and both runs end
// in the same one. Catches replication that loses, repeats or reorders changes, and anything in the
// layer that depends on more than the seed.
#include <gtest/gtest.h>

#include <vector>

#include "bot_match.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "match_harness.h"
#include "platform/engine/log.h"

namespace skiprock::bot {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace bot::testing;

constexpr int kBots = 4;
constexpr float kPlaySeconds = 20.0f;

struct Outcome {
  std::vector<uint64_t> hashes;  ///< server first, then each client
  size_t captured = 0;           ///< bricks not neutral on the server
};

Outcome PlayOnce(uint64_t seed) {
  MatchHarness match(seed);
  match.network().SetConditions({.latency = 0.04f, .jitter = 0.03f, .loss = 0.1f, .duplicate = 0.05f});
  Peer& server = match.StartServer();
  std::vector<Peer*> bots;
  for (int i = 0; i < kBots; ++i) {
    Peer& p = match.AddClient("bot-" + std::to_string(i));
    SeatBot(p, seed * 31 + static_cast<uint64_t>(i));
    bots.push_back(&p);
  }
  EXPECT_TRUE(match.StepUntil([&] { return AllPlaying(bots); }, 20.0f));
  match.StepSeconds(kPlaySeconds);

  // Stop the play; then let the link catch up.
  StopPlay(server, bots);
  match.StepSeconds(3.0f);

  Outcome out;
  out.hashes.push_back(FieldHash(server));
  for (Peer* b : bots) out.hashes.push_back(FieldHash(*b));
  out.captured = CapturedBricks(server);
  return out;
}

TEST(LossyMatch, EveryPeerEndsWithTheServersFieldAndTwoRunsAgree) {
  engine::LogCapture log;
  const Outcome first = PlayOnce(5);
  const Outcome second = PlayOnce(5);
  ASSERT_EQ(first.hashes.size(), static_cast<size_t>(kBots + 1));
  EXPECT_GT(first.captured, 200u) << "the bots played: bricks beyond their bases changed hands";
  for (size_t i = 1; i < first.hashes.size(); ++i) EXPECT_EQ(first.hashes[i], first.hashes[0]) << "client " << i;
  EXPECT_EQ(second.hashes, first.hashes);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode: dropped"), 0u);
}

}  // namespace
}  // namespace skiprock::bot
