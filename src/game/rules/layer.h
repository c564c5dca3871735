#pragma once
// The physics layer numbers of the players and of neutral bricks.
//
//   Layer::Get().pLayers[playerIndex];   Layer::Get().pBrick;
#include <array>

#include "game/rules/game_config.h"

namespace skiprock::physics {
class LayerTable;
}

namespace skiprock::game {

struct Layer {
  /// Entry i is the layer "player_" + (i + 1): "player_1" for player index 0 up to "player_10".
  std::array<int, GameConfig::MaxPlayer> pLayers{};
  /// The layer "brick": neutral bricks.
  int pBrick = 0;

  /// The numbers in the process's layer table, resolved on the first call, which must come after the
  /// scene has defined its layers. Throws physics::UnknownLayerError (naming the layer) when one of
  /// the eleven names is missing; a later call then tries again.
  static const Layer& Get();

  /// The numbers of the eleven names in `table`; throws physics::UnknownLayerError for a missing one.
  static Layer Resolve(const physics::LayerTable& table);
};

}  // namespace skiprock::game
