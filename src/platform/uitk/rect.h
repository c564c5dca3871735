#pragma once
// An axis-aligned rectangle in screen-style coordinates: x grows rightward, y downward.
#include <algorithm>

#include "platform/engine/math.h"

namespace skiprock::uitk {

struct Rect {
  float x = 0.0f;  ///< left edge
  float y = 0.0f;  ///< top edge
  float width = 0.0f;
  float height = 0.0f;

  float xMin() const { return x; }
  float yMin() const { return y; }
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  engine::Vec2 min() const { return {x, y}; }
  engine::Vec2 max() const { return {x + width, y + height}; }
  engine::Vec2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  engine::Vec2 size() const { return {width, height}; }
  /// Edges included, as a finger on the border of a control still touches it.
  bool Contains(engine::Vec2 p) const { return p.x >= x && p.x <= xMax() && p.y >= y && p.y <= yMax(); }
  bool operator==(const Rect&) const = default;
};

}  // namespace skiprock::uitk
