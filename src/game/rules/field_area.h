#pragma once
// The rectangle that the field covers: every brick and wall cell of the layout, plus a margin.
// A ball outside it has left the field (through a gap, or launched from beyond the walls).
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::game {

struct FieldArea {
  engine::Vec2 min;
  engine::Vec2 max;

  bool Contains(engine::Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }

  /// Around unit cells centred on `centres`, `margin` beyond their outer edges.
  static FieldArea AroundCells(const std::vector<engine::Vec2>& centres, float margin);
};

}  // namespace skiprock::game
