#include "platform/physics/cell_sweep.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace skiprock::physics {

namespace {

float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

/// Entering and leaving times of the ray p + t m through the slab |coord| <= e on one axis.
bool Slab(float p, float m, float e, float& enter, float& leave) {
  if (m == 0.0f) {
    if (std::fabs(p) > e) return false;
    enter = -std::numeric_limits<float>::infinity();
    leave = std::numeric_limits<float>::infinity();
    return true;
  }
  const float a = (-e - p) / m, b = (e - p) / m;
  enter = std::min(a, b);
  leave = std::max(a, b);
  return true;
}

/// Earliest t in [0, 1] at which p + t m reaches distance r from the corner k (p starts outside).
std::optional<CellImpact> SweepCorner(b2Vec2 p, b2Vec2 m, b2Vec2 k, float r) {
  const b2Vec2 d = p - k;
  const float a = b2Dot(m, m);
  const float b = 2.0f * b2Dot(d, m);
  const float c = b2Dot(d, d) - r * r;
  const float disc = b * b - 4.0f * a * c;
  if (a == 0.0f || disc < 0.0f) return std::nullopt;
  const float t = (-b - std::sqrt(disc)) / (2.0f * a);
  if (t < 0.0f || t > 1.0f) return std::nullopt;
  b2Vec2 n = d + t * m;
  n.Normalize();
  return CellImpact{t, n};
}

}  // namespace

float SquaredDistanceToCell(b2Vec2 point, b2Vec2 cell) {
  const float dx = std::max(std::fabs(point.x - cell.x) - kCellHalf, 0.0f);
  const float dy = std::max(std::fabs(point.y - cell.y) - kCellHalf, 0.0f);
  return dx * dx + dy * dy;
}

float DistanceToCell(b2Vec2 point, b2Vec2 cell) { return std::sqrt(SquaredDistanceToCell(point, cell)); }

b2Vec2 CellNormal(b2Vec2 point, b2Vec2 cell) {
  const b2Vec2 p = point - cell;
  const float ox = std::fabs(p.x) - kCellHalf, oy = std::fabs(p.y) - kCellHalf;
  if (ox > 0.0f && oy > 0.0f) {
    b2Vec2 n(p.x - Sign(p.x) * kCellHalf, p.y - Sign(p.y) * kCellHalf);
    n.Normalize();
    return n;
  }
  // Outside beside a face, or inside: the face the point is beyond, or the nearest one.
  return ox >= oy ? b2Vec2(Sign(p.x), 0.0f) : b2Vec2(0.0f, Sign(p.y));
}

std::optional<CellImpact> SweepCircleAgainstCell(b2Vec2 from, b2Vec2 motion, b2Vec2 cell, float reach) {
  const b2Vec2 p = from - cell;
  if (DistanceToCell(from, cell) < reach) {
    const b2Vec2 n = CellNormal(from, cell);
    if (b2Dot(motion, n) < 0.0f) return CellImpact{0.0f, n};
    return std::nullopt;
  }
  // The square widened by the reach: faces are its sides, corners are quarter circles.
  const float e = kCellHalf + reach;
  float enterX = 0, leaveX = 0, enterY = 0, leaveY = 0;
  if (!Slab(p.x, motion.x, e, enterX, leaveX) || !Slab(p.y, motion.y, e, enterY, leaveY)) return std::nullopt;
  const float enter = std::max(enterX, enterY), leave = std::min(leaveX, leaveY);
  if (enter > leave || leave < 0.0f || enter > 1.0f) return std::nullopt;

  const b2Vec2 q = enter >= 0.0f ? p + enter * motion : p;
  const bool besideXFace = std::fabs(q.y) <= kCellHalf, besideYFace = std::fabs(q.x) <= kCellHalf;
  if (enter >= 0.0f && (besideXFace || besideYFace)) {
    const b2Vec2 n = enterX >= enterY ? b2Vec2(Sign(q.x), 0.0f) : b2Vec2(0.0f, Sign(q.y));
    return CellImpact{enter, n};
  }
  // Entering the widened square off a corner: only the quarter circle round that corner can be hit.
  const b2Vec2 corner(Sign(q.x) * kCellHalf, Sign(q.y) * kCellHalf);
  return SweepCorner(p, motion, corner, reach);
}

}  // namespace skiprock::physics
