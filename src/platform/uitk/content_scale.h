#pragma once
// The content scale of screens authored for a design resolution: match width or height, whichever
// keeps the whole design on screen. A 16:9 window shows the design exactly; a 4:3 one shows it
// full width with extra height; a wide phone shows it full height with extra width. Stretched
// elements take the extra room, pinned ones keep their distance from their edge.
#include <algorithm>

#include "platform/engine/math.h"

namespace skiprock::uitk {

inline constexpr engine::Vec2 kDesignResolution{1920.0f, 1080.0f};

/// Window pixels per design unit; 1 for a window or design without area.
inline float MatchWidthOrHeightScale(engine::Vec2 window, engine::Vec2 design = kDesignResolution) {
  if (!(window.x > 0.0f && window.y > 0.0f && design.x > 0.0f && design.y > 0.0f)) return 1.0f;
  return std::min(window.x / design.x, window.y / design.y);
}

}  // namespace skiprock::uitk
