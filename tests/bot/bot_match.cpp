/*
 * Hands a client's controls to a pilot, stops the play, and reads a peer's field back so that
 * peers can be compared. StopPlay switches the controllers off before it destroys the server's
 * balls, so no bot launches another while the links catch up; callers step the match again before
 * they compare. FieldHash accepts a peer without a map, but CapturedBricks needs one.
 */
#include "bot_match.h"

#include <cstring>

#include "bot/bot_pilot.h"
#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "platform/engine/game_object.h"
#include "ui/ui_player.h"

namespace skiprock::bot::testing {

void SeatBot(Peer& client, uint64_t seed) {
  client.In([&] {
    auto* pilot = client.scene.uiPlayer->AddComponent<BotPilot>(seed, BotStyle{});
    auto* controller = client.scene.uiPlayer->AddComponent<ui::UIPlayer>();
    controller->moveButton = &pilot->moveStick();
    controller->shootButton = &pilot->fireStick();
  });
}

bool AllPlaying(const std::vector<Peer*>& bots) {
  for (Peer* b : bots) {
    if (b->gm().OwnerPlayer == nullptr || b->gm().GameStatus != game::GameStatus::Playing) return false;
  }
  return true;
}

void StopPlay(Peer& server, const std::vector<Peer*>& bots) {
  for (Peer* b : bots) b->In([&] { b->scene.uiPlayer->SetActive(false); });
  server.In([&] {
    // Walks a copy of the root list, so destroying a ball cannot disturb the iteration.
    for (engine::GameObject* root : std::vector<engine::GameObject*>(server.world->roots())) {
      if (root->GetComponent<game::BallBase>() != nullptr) server.world->Destroy(root);
    }
  });
}

uint64_t FieldHash(Peer& peer) {
  return peer.In([&] {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 1099511628211ull; };
    const game::BattleMap* map = peer.gm().BattleMap;
    if (map == nullptr) return uint64_t{0};
    for (uint8_t status : map->_bricksStatus.Values()) mix(status);
    for (int i = 0; i < game::GameConfig::MaxPlayer; ++i) {
      // The share goes in as raw float bytes, so two peers hash alike only when their shares match
      // bit for bit.
      const float share = map->GetPlayerMapCapture(i);
      uint8_t bytes[sizeof share];
      std::memcpy(bytes, &share, sizeof share);
      for (uint8_t b : bytes) mix(b);
    }
    return h;
  });
}

size_t CapturedBricks(Peer& peer) {
  size_t captured = 0;
  for (uint8_t status : peer.gm().BattleMap->_bricksStatus.Values()) captured += status != 0 ? 1 : 0;
  return captured;
}

}  // namespace skiprock::bot::testing
