/*
 * Defines the named physics layers and then fills in their collision matrix. The order of the
 * Define calls is part of the contract between peers, so a new layer must be added at the same
 * place on all of them.
 */
#include "game/scene/game_layers.h"

#include <vector>

#include "game/rules/game_config.h"
#include "platform/physics/layers.h"

namespace skiprock::game {

std::string PlayerLayerName(int playerIndex) { return "player_" + std::to_string(playerIndex + 1); }

void DefineGameLayers(physics::LayerTable& table) {
  std::vector<int> players;
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) players.push_back(table.Define(PlayerLayerName(i)));
  const int brick = table.Define(kBrickLayer);
  const int ballPass = table.Define(kBallPassLayer);
  const int explosion = table.Define(kExplosionLayer);
  const int wall = table.Define(kWallLayer);

  // Clears the whole matrix first, so only the pairs enabled below collide; b starts at a to
  // include each layer with itself.
  for (int a = 0; a < physics::LayerTable::kMaxLayers; ++a) {
    for (int b = a; b < physics::LayerTable::kMaxLayers; ++b) table.SetCollision(a, b, false);
  }
  for (int p : players) {
    for (int q : players) table.SetCollision(p, q, p != q);
    table.SetCollision(p, brick, true);
    table.SetCollision(p, wall, true);
    table.SetCollision(p, explosion, true);
  }
  table.SetCollision(ballPass, wall, true);
}

}  // namespace skiprock::game
