/*
 * Converts between the layout's y-down space and the controls' y-up space by negating y or the
 * angle. Negation is its own inverse, so reads and writes share it.
 */
#include "touch/ui_space.h"

namespace skiprock::touch::ui_space {
namespace {

engine::Vec2 FlipY(engine::Vec2 v) { return {v.x, -v.y}; }

}  // namespace

bool ScreenToLocal(const uitk::RectTransform& rect, engine::Vec2 screen, engine::Vec2* local) {
  engine::Vec2 down;
  // On failure *local stays untouched, so callers must test the result first.
  if (!rect.ScreenPointToLocal(screen, &down)) return false;
  *local = FlipY(down);
  return true;
}

engine::Vec2 LocalPosition(const uitk::RectTransform& rect) { return FlipY(rect.LocalPosition()); }

void SetLocalPosition(uitk::RectTransform& rect, engine::Vec2 position) { rect.SetLocalPosition(FlipY(position)); }

engine::Vec2 AnchoredPosition(const uitk::RectTransform& rect) { return FlipY(rect.anchoredPosition); }

void SetAnchoredPosition(uitk::RectTransform& rect, engine::Vec2 position) { rect.anchoredPosition = FlipY(position); }

// Mirroring y reverses the turning sense: 30 degrees counter-clockwise is stored as -30.
void SetRotation(uitk::RectTransform& rect, float degrees) { rect.rotation = -degrees; }

float Rotation(const uitk::RectTransform& rect) { return -rect.rotation; }

}  // namespace skiprock::touch::ui_space
