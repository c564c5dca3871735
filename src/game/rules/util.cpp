#include "game/rules/util.h"

#include <cmath>
#include <numbers>

namespace skiprock::game {

bool Util::CheckSameGrid(engine::Vec3 pos1, engine::Vec3 pos2) {
  return std::fabs(pos1.x - pos2.x) < 0.5f && std::fabs(pos1.y - pos2.y) < 0.5f;
}

engine::Vec2 Rotate(engine::Vec2 v, float degrees) {
  // A rotation about the z axis, as the unit quaternion (0, 0, sin h, cos h) of the half angle h,
  // applied to (x, y, 0); all in 32-bit floats.
  const float half = degrees * (std::numbers::pi_v<float> / 180.0f) * 0.5f;
  const float qz = std::sin(half);
  const float qw = std::cos(half);
  const float zz = qz * (qz * 2.0f);
  const float wz = qw * (qz * 2.0f);
  return {(1.0f - zz) * v.x - wz * v.y, wz * v.x + (1.0f - zz) * v.y};
}

}  // namespace skiprock::game
