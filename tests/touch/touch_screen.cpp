/*
 * Lays out test rectangles, turns design-space points into window pixels and finds the control
 * under a pixel, so that simulated pointers land on the control a test aims at.
 */
#include "touch_screen.h"

namespace skiprock::touch::testing {

uitk::RectTransform& TouchScreen::Rect(engine::Vec2 anchor, engine::Vec2 size, uitk::RectTransform* parent,
                                       engine::Vec2 pivot) {
  uitk::RectTransform& rect = rects_.emplace_back();
  rect.SetParent(parent != nullptr ? parent : &canvas);
  rect.anchorMin = rect.anchorMax = anchor;
  rect.pivot = pivot;
  rect.sizeDelta = size;
  return rect;
}

engine::Vec2 TouchScreen::At(const uitk::RectTransform& rect, engine::Vec2 localYUp) const {
  const engine::Vec2 pivot = rect.ScreenPivot();
  const float s = rect.Scale();
  // Screen y grows downward, so the y-up offset is subtracted: 75 up at scale 2/3 lands 50 pixels
  // above the pivot.
  return {pivot.x + localYUp.x * s, pivot.y - localYUp.y * s};
}

uitk::PointerHandler* TouchScreen::Pick(engine::Vec2 screen) const {
  for (const auto& [rect, handler] : hits_) {
    if (rect->VisibleInHierarchy() && rect->ScreenRect().Contains(screen)) return handler;
  }
  return nullptr;
}

}  // namespace skiprock::touch::testing
