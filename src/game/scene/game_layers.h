#pragma once
// The physics layers of the authored scene and which of them collide.
//
//   a player's layer      - not with itself (balls pass through their own territory and base);
//                           with every other player's layer, "brick" and "wall"
//   "ball_pass"           - with "wall" only
//   "explosion"           - overlaps the player layers
#include <string>

namespace skiprock::physics {
class LayerTable;
}

namespace skiprock::game {

inline constexpr const char* kBrickLayer = "brick";
inline constexpr const char* kBallPassLayer = "ball_pass";
inline constexpr const char* kExplosionLayer = "explosion";
inline constexpr const char* kWallLayer = "wall";
std::string PlayerLayerName(int playerIndex);

/// Defines the layers (in a fixed order, so every peer numbers them alike) and the matrix.
void DefineGameLayers(physics::LayerTable& table);

}  // namespace skiprock::game
