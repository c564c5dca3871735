#pragma once
// The two geometric helpers of the game.
#include "platform/engine/math.h"

namespace skiprock::game {

struct Util {
  /// Whether two positions lie in the same grid cell: both |dx| and |dy| strictly below 0.5; z is ignored.
  static bool CheckSameGrid(engine::Vec3 pos1, engine::Vec3 pos2);
};

/// `v` turned counter-clockwise (from +x towards +y) about the origin by `degrees`.
engine::Vec2 Rotate(engine::Vec2 v, float degrees);

}  // namespace skiprock::game
