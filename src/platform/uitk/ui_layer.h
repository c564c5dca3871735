#pragma once
// What the window asks of the screens once per frame, after the world's step: the window's size
// (for the content scale) and the list of things to draw above the battlefield. The UI tree
// implements it and registers itself as the world's singleton; a process without screens has none.
#include "platform/engine/math.h"
#include "platform/uitk/draw_list.h"

namespace skiprock::uitk {

class UiLayer {
 public:
  virtual ~UiLayer() = default;
  /// The drawable size of the window in pixels (high-DPI pixels, not points).
  virtual void SetWindowSize(engine::Vec2 pixels) = 0;
  /// Appends this frame's items, back to front.
  virtual void BuildDrawList(DrawList& out) = 0;
};

}  // namespace skiprock::uitk
