/*
 * Computes the bounding rectangle of unit cells from their centres, widened or, with a negative
 * margin, narrowed.
 */
#include "game/rules/field_area.h"

#include <algorithm>
#include <limits>

namespace skiprock::game {

FieldArea FieldArea::AroundCells(const std::vector<engine::Vec2>& centres, float margin) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The inverted bounds let the first centre set both corners; without centres they stay inverted
  // and Contains rejects every point.
  FieldArea area{{kInf, kInf}, {-kInf, -kInf}};
  for (engine::Vec2 c : centres) {
    area.min = {std::min(area.min.x, c.x), std::min(area.min.y, c.y)};
    area.max = {std::max(area.max.x, c.x), std::max(area.max.y, c.y)};
  }
  const float reach = 0.5f + margin;  // half a cell, then the margin
  area.min = area.min - engine::Vec2{reach, reach};
  area.max = area.max + engine::Vec2{reach, reach};
  return area;
}

}  // namespace skiprock::game
