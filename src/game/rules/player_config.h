#pragma once
// The colours and name of one player slot.
#include <string>
#include <utility>

#include "platform/engine/math.h"

namespace skiprock::game {

struct PlayerConfig {
  engine::Color BallColor;
  /// Colour of the bricks the player owns.
  engine::Color BrickColor;
  std::string Name;

  PlayerConfig(std::string name, engine::Color ballColor, engine::Color brickColor)
      : BallColor(ballColor), BrickColor(brickColor), Name(std::move(name)) {}
};

}  // namespace skiprock::game
