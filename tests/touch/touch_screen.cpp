/*
 * Adds elements to the test window's tree, records each under its rectangle so that Element can
 * find it again, and turns points in a rectangle's own space into window pixels.
 */
#include "touch_screen.h"

namespace skiprock::touch::testing {

uitk::RectTransform& TouchScreen::Rect(engine::Vec2 anchor, engine::Vec2 size, uitk::RectTransform* parent,
                                       engine::Vec2 pivot) {
  uitk::Node* element = (parent != nullptr ? Element(*parent) : root_).Add<uitk::Node>();
  elements_[&element->rect()] = element;
  uitk::RectTransform& rect = element->rect();
  rect.anchorMin = rect.anchorMax = anchor;
  rect.pivot = pivot;
  rect.sizeDelta = size;
  return rect;
}

engine::Vec2 TouchScreen::At(const uitk::RectTransform& rect, engine::Vec2 localYUp) const {
  const engine::Vec2 pivot = rect.ScreenPivot();
  const float s = rect.Scale();
  // Window y runs downward, so y is subtracted: from pivot (1024, 540) at scale 2/3, (75, 75)
  // becomes (1074, 490).
  return {pivot.x + localYUp.x * s, pivot.y - localYUp.y * s};
}

}  // namespace skiprock::touch::testing
