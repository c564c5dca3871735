// A seeded match of bots over a bad in-memory link (latency, jitter, loss, duplicates), played
// twice: when the play stops, the server and every client hold the same field, and both runs end
// in the same one. Catches replication that loses, repeats or reorders changes, and anything in the
// layer that depends on more than the seed.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bot/bot_pilot.h"
#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "ui/ui_player.h"

namespace skiprock::bot {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;

constexpr int kBots = 4;
constexpr float kPlaySeconds = 20.0f;

/// FNV-1a of the brick status list and every player index's capture share.
uint64_t FieldHash(Peer& p) {
  return p.In([&] {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    const game::BattleMap* map = p.gm().BattleMap;
    if (map == nullptr) return uint64_t{0};
    for (uint8_t status : map->_bricksStatus.Values()) mix(status);
    for (int i = 0; i < game::GameConfig::MaxPlayer; ++i) {
      const float share = map->GetPlayerMapCapture(i);
      uint8_t bytes[sizeof share];
      std::memcpy(bytes, &share, sizeof share);
      for (uint8_t b : bytes) mix(b);
    }
    return h;
  });
}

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
    p.In([&] {
      auto* pilot = p.scene.uiPlayer->AddComponent<BotPilot>(seed * 31 + static_cast<uint64_t>(i), BotStyle{});
      auto* controller = p.scene.uiPlayer->AddComponent<ui::UIPlayer>();
      controller->moveButton = &pilot->moveStick();
      controller->shootButton = &pilot->fireStick();
    });
    bots.push_back(&p);
  }
  EXPECT_TRUE(match.StepUntil(
      [&] {
        for (Peer* b : bots) {
          if (b->gm().OwnerPlayer == nullptr || b->gm().GameStatus != game::GameStatus::Playing) return false;
        }
        return true;
      },
      20.0f));
  match.StepSeconds(kPlaySeconds);

  // Stop the play: no more input, and the server ends every ball; then let the link catch up.
  for (Peer* b : bots) b->In([&] { b->scene.uiPlayer->SetActive(false); });
  server.In([&] {
    for (engine::GameObject* root : std::vector<engine::GameObject*>(server.world->roots())) {
      if (root->GetComponent<game::BallBase>() != nullptr) server.world->Destroy(root);
    }
  });
  match.StepSeconds(3.0f);

  Outcome out;
  out.hashes.push_back(FieldHash(server));
  for (Peer* b : bots) out.hashes.push_back(FieldHash(*b));
  for (uint8_t status : server.gm().BattleMap->_bricksStatus.Values()) out.captured += status != 0 ? 1 : 0;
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
