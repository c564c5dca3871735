/*
 * Floats a joystick under the finger. A press passes the pointer filter, places the joystick's
 * rectangle and only then is forwarded, so the joystick measures it from the new position. Drags
 * are filtered and forwarded without moving the rectangle, and a release puts back the rest
 * position before it is forwarded. The pressed flag and the locked pointer id together decide
 * which pointers get through.
 */
#include "touch/ftc_delta.h"

#include <cmath>
#include <limits>

#include "touch/ui_space.h"

namespace skiprock::touch {
namespace {

using engine::Vec2;

float Quotient(float numerator, float divisor) {
  if (divisor != 0.0f) return numerator / divisor;
  if (numerator == 0.0f || std::isnan(numerator)) return std::numeric_limits<float>::quiet_NaN();
  return numerator > 0.0f ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

}  // namespace

void FTCDelta::OnInitialize() {
  if (_joystickRect != nullptr) _originPosition = ui_space::AnchoredPosition(*_joystickRect);
  ReadInner();
  _lockedEventPointerId = -1;
}

void FTCDelta::ReadInner() {
  if (_innerRect == nullptr) return;
  const Vec2 corner = ui_space::LocalPosition(*_innerRect);
  const Vec2 size = _innerRect->Size();
  _inner = {corner.x, corner.y, size.x, size.y};
}

// With locking on and pointer 1 holding the area, an event of pointer 2 returns true before the id
// is written, so the lock stays with pointer 1. With locking off the id is still recorded, but
// nothing is dropped.
bool FTCDelta::FilterByPointerId(const uitk::PointerEventData& event, bool isRelease) {
  if (isLockEventByPointerId && isPressed_ && _lockedEventPointerId != -1 && event.pointerId != _lockedEventPointerId) {
    return true;
  }
  _lockedEventPointerId = isRelease ? -1 : event.pointerId;
  return false;
}

uitk::PointerHandler* FTCDelta::Joystick() {
  // The token is fetched only when the target pointer has changed; asking on each call would touch
  // the target even after it was destroyed.
  if (_joystick != joystickSeen_) {
    joystickSeen_ = _joystick;
    joystickAlive_ = _joystick != nullptr ? _joystick->LivenessToken() : std::weak_ptr<void>{};
  }
  return _joystick != nullptr && !joystickAlive_.expired() ? _joystick : nullptr;
}

void FTCDelta::OnPointerDown(const uitk::PointerEventData& event) {
  if (!Receiving() || FilterByPointerId(event, false)) return;
  isPressed_ = true;
  // A stretched placement area changes with the window (a phone turned, a window resized).
  ReadInner();
  Vec2 p;
  if (!fixedJoystick && _joystickRect != nullptr && _outerRect != nullptr &&
      ui_space::ScreenToLocal(*_outerRect, event.position, &p)) {
    const Vec2 q = _inner.Contains(p) ? p : IntersectionWithRayFromCenter(_inner, p);
    ui_space::SetAnchoredPosition(*_joystickRect, q);
  }
  if (uitk::PointerHandler* joystick = Joystick()) joystick->OnPointerDown(event);
}

void FTCDelta::OnDrag(const uitk::PointerEventData& event) {
  if (!Receiving() || FilterByPointerId(event, false)) return;
  if (uitk::PointerHandler* joystick = Joystick()) joystick->OnDrag(event);
}

void FTCDelta::OnPointerUp(const uitk::PointerEventData& event) {
  if (FilterByPointerId(event, true)) return;
  isPressed_ = false;
  if (_joystickRect != nullptr && !Orphaned()) ui_space::SetAnchoredPosition(*_joystickRect, _originPosition);
  if (uitk::PointerHandler* joystick = Joystick()) joystick->OnPointerUp(event);
}

void FTCDelta::OnDisable() {
  if (!isReleaseWhenDisable) return;
  isPressed_ = false;
  _lockedEventPointerId = -1;
}

Vec2 FTCDelta::IntersectionWithRayFromCenter(const uitk::Rect& rect, Vec2 pointOnRay) {
  const Vec2 c = rect.center();
  const Vec2 d = pointOnRay - c;
  // These are the scales at which the ray meets a vertical and a horizontal side; the smaller is
  // met first. For a 200 by 100 rectangle at the origin and the point (300, 100), d is (200, 50)
  // and k is (0.5, 1), so the result is (200, 75).
  const Vec2 k = Divide(Max(rect) - c, Abs(d));
  if (k.x < k.y) return {d.x > 0.0f ? rect.xMax() : rect.xMin(), d.y * k.x + c.y};
  // Also when the comparison is undefined (a NaN from a rectangle of no size).
  return {d.x * k.y + c.x, d.y > 0.0f ? rect.yMax() : rect.yMin()};
}

Vec2 FTCDelta::Abs(Vec2 vector) { return {std::fabs(vector.x), std::fabs(vector.y)}; }

Vec2 FTCDelta::Divide(Vec2 vector, Vec2 divisor) {
  return {Quotient(vector.x, divisor.x), Quotient(vector.y, divisor.y)};
}

Vec2 FTCDelta::Max(const uitk::Rect& rect) { return rect.max(); }

}  // namespace skiprock::touch
