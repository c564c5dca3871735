#include "game/rules/layer.h"

#include <string>

#include "platform/physics/layers.h"

namespace skiprock::game {

Layer Layer::Resolve(const physics::LayerTable& table) {
  Layer layer;
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
    layer.pLayers[i] = table.Index("player_" + std::to_string(i + 1));
  }
  layer.pBrick = table.Index("brick");
  return layer;
}

const Layer& Layer::Get() {
  // A throwing initialiser leaves the static unbuilt, so the next call resolves again.
  static const Layer layer = Resolve(physics::LayerTable::Default());
  return layer;
}

}  // namespace skiprock::game
