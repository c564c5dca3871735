#pragma once

namespace skiprock::physics {

struct PhysicsMaterial {
  float friction = 0.2f;
  float restitution = 0.0f;

  /// What balls, bricks and walls are made of: a perfect rebound with no friction.
  static constexpr PhysicsMaterial Rebound() { return {0.0f, 1.0f}; }
};

}  // namespace skiprock::physics
