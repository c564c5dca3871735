/*
 * Compares the match with what the previous frame saw and plays a sound for each change that
 * counts.
 */
#include "ui/battle_sounds.h"

#include <cmath>

#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "platform/engine/sound_out.h"

namespace skiprock::ui {

namespace {

/// Plays `sound` when `now` went up from a value already seen; remembers `now`.
void OnRise(int& seen, int now, const char* sound) {
  // A negative `seen` means no earlier value, so the first frame stores the count silently.
  if (seen >= 0 && now > seen) engine::PlaySound(sound);
  seen = now;
}

}  // namespace

void BattleSounds::Update(const game::GameManager& gm) {
  const game::BattleMap* map = gm.BattleMap;
  if (map == nullptr) return;
  const int remaining = static_cast<int>(std::ceil(static_cast<float>(game::GameConfig::GameTime) - gm.GameTimer()));
  // With 9.2 seconds left the ceiling is 10, which ticks once; requiring a fall from the last
  // value keeps the first frame, at -1, silent.
  if (remaining != remaining_ && remaining >= 1 && remaining <= kCountdownSeconds && remaining_ > remaining) {
    engine::PlaySound(kCountdown);
  }
  remaining_ = remaining;
  if (const game::Player* owner = gm.OwnerPlayer) {
    OnRise(balls_, owner->BallCount(), kLaunch);
    // The share times the brick count, rounded, gives whole bricks to compare.
    const int bricks = static_cast<int>(
        std::lround(map->GetPlayerMapCapture(owner->PlayerId()) * static_cast<float>(map->BrickCount())));
    OnRise(bricks_, bricks, kCapture);
  }
}

}  // namespace skiprock::ui
