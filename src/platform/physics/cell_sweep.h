#pragma once
// Geometry of a moving circle against one unit square (a grid cell): distance, the direction out
// of the square at its nearest feature, and the earliest moment a swept circle comes within reach.
// Faces give their face normal, corners the direction from the corner, so a ball rebounds off a
// flat row of cells as off one long face, with no snag at the seams.
#include <box2d/b2_math.h>

#include <optional>

namespace skiprock::physics {

/// Half the side of a cell.
inline constexpr float kCellHalf = 0.5f;

/// Distance from a point to the unit square centred on `cell` (0 inside it).
float DistanceToCell(b2Vec2 point, b2Vec2 cell);
/// Its square, which is cheaper when only compared.
float SquaredDistanceToCell(b2Vec2 point, b2Vec2 cell);

/// Unit direction out of the square at the feature nearest to `point`: a face normal, or from a
/// corner towards the point. A point inside the square leaves by its nearest face.
b2Vec2 CellNormal(b2Vec2 point, b2Vec2 cell);

struct CellImpact {
  float t = 0.0f;  ///< fraction of the motion at which the circle reaches the cell
  b2Vec2 normal;   ///< out of the cell, at the point of impact
};

/// The earliest fraction t in [0, 1] of the motion `from` -> `from + motion` at which the circle's
/// centre comes within `reach` of the square. A circle that already overlaps the square counts as
/// striking it at t = 0 only while it moves further in; one that is leaving passes.
std::optional<CellImpact> SweepCircleAgainstCell(b2Vec2 from, b2Vec2 motion, b2Vec2 cell, float reach);

/// The velocity mirrored off a surface with unit normal `n`, when it is moving into the surface;
/// unchanged otherwise. A perfect rebound: no friction, restitution 1.
inline b2Vec2 Rebound(b2Vec2 v, b2Vec2 n) {
  const float into = b2Dot(v, n);
  return into < 0.0f ? v - (2.0f * into) * n : v;
}

}  // namespace skiprock::physics
