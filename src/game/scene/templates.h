#pragma once
// The object templates of the authored scene: the battle map, the player, the five ball types,
// the item and the explosion effect, with the pool's rows. Built once per process; identical on
// every peer, so their ids agree on the wire.
#include <array>
#include <vector>

#include "game/net/network_object_pool.h"
#include "platform/engine/template.h"

namespace skiprock::game {

struct GameTemplates {
  engine::Template battleMap;
  engine::Template player;
  std::array<engine::Template, 5> balls;  ///< index = ball type; type 2 flies, type 3 explodes
  engine::Template item;
  engine::Template explosionEffect;
  std::vector<PoolConfigObject> poolRows;

  /// Every template that is spawned over the network.
  std::vector<const engine::Template*> Networked() const;
};

const GameTemplates& Templates();

/// Sizes of the authored shapes, world units.
inline constexpr float kBallRadius = 0.25f;
inline constexpr float kBaseRadius = 0.45f;
inline constexpr float kItemSize = 0.6f;
inline constexpr float kPulseRadius = 1.5f;

}  // namespace skiprock::game
