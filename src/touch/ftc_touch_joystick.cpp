/*
 * A press or drag that the control may receive sets the value at once, with no frame step, and a
 * release notes that value only if a press was held.
 */
#include "touch/ftc_touch_joystick.h"

#include "touch/ui_space.h"

namespace skiprock::touch {

void FTCTouchJoystick::UpdateValue(engine::Vec2 screenPosition) {
  const uitk::RectTransform* rect = rectTransform();
  engine::Vec2 p;
  if (rect == nullptr || !ui_space::ScreenToLocal(*rect, screenPosition, &p)) return;
  const float halfWidth = rect->Size().x * 0.5f;
  if (!(halfWidth > 0.0f)) return;  // a control of no width has no scale to measure by
  // Both axes are divided by the half width: at width 200, a touch at (50, 150) gives (0.5, 1.5).
  value_ = {p.x / halfWidth, p.y / halfWidth};
}

void FTCTouchJoystick::OnPointerDown(const uitk::PointerEventData& event) {
  if (!Receiving()) return;
  isPressed_ = true;
  UpdateValue(event.position);
}

void FTCTouchJoystick::OnDrag(const uitk::PointerEventData& event) {
  if (Receiving()) UpdateValue(event.position);
}

void FTCTouchJoystick::OnPointerUp(const uitk::PointerEventData& /*event*/) {
  if (isPressed_) NoteRelease(value_);
  isPressed_ = false;
}

}  // namespace skiprock::touch
