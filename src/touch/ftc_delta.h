#pragma once
// A floating-stick touch area. A press moves the joystick's rectangle to the touch point (kept
// inside a placement area) and hands the pointer's events to that joystick, so the stick appears
// under the finger; the release puts the rectangle back where it rests.
//
// Positions are y-up, like the joystick's values (see ui_space.h).
#include "platform/engine/math.h"
#include "platform/uitk/rect.h"
#include "touch/ftc_base.h"

namespace skiprock::touch {

class FTCDelta : public FTCBase {
 public:
  // ---- scene settings
  /// The joystick's rectangle that is moved; anchored at the pivot of _outerRect, so its anchored
  /// position is a point of _outerRect's local space.
  uitk::RectTransform* _joystickRect = nullptr;
  /// Receives the forwarded press, drag and release.
  FTCBase* _joystick = nullptr;
  /// The placement area: a child of _outerRect whose pivot is its bottom-left corner.
  uitk::RectTransform* _innerRect = nullptr;
  /// The touch area; touch points are converted into it.
  uitk::RectTransform* _outerRect = nullptr;
  bool isLockEventByPointerId = false;
  bool isReleaseWhenDisable = false;
  /// Never move the joystick on a press.
  bool fixedJoystick = false;

  // ---- state
  bool IsPressed() const { return isPressed_; }
  int _lockedEventPointerId = -1;
  /// Rest anchored position of _joystickRect.
  engine::Vec2 _originPosition{};
  /// The placement area in _outerRect's local space: (x, y) its lower-left corner, y up.
  uitk::Rect _inner{};

  bool IsLockEventByPointerId() const { return isLockEventByPointerId; }
  void SetIsLockEventByPointerId(bool value) { isLockEventByPointerId = value; }
  bool IsReleaseWhenDisable() const { return isReleaseWhenDisable; }
  void SetIsReleaseWhenDisable(bool value) { isReleaseWhenDisable = value; }
  engine::Vec2 originPosition() const { return _originPosition; }
  void SetOriginPosition(engine::Vec2 value) { _originPosition = value; }

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnDrag(const uitk::PointerEventData& event) override;
  void OnPointerUp(const uitk::PointerEventData& event) override;
  void OnDisable() override;

  /// Where the ray from the rectangle's centre through `pointOnRay` leaves the rectangle.
  static engine::Vec2 IntersectionWithRayFromCenter(const uitk::Rect& rect, engine::Vec2 pointOnRay);
  static engine::Vec2 Abs(engine::Vec2 vector);
  /// Component-wise quotient; a zero divisor gives an infinity of the numerator's sign (NaN for 0/0).
  static engine::Vec2 Divide(engine::Vec2 vector, engine::Vec2 divisor);
  /// (xMax, yMax).
  static engine::Vec2 Max(const uitk::Rect& rect);

 protected:
  void OnInitialize() override;

 private:
  bool FilterByPointerId(const uitk::PointerEventData& event, bool isRelease);
  /// _inner from _innerRect as it is laid out now.
  void ReadInner();
  /// The forwarding target, or null when it is unset or gone.
  uitk::PointerHandler* Joystick();

  bool isPressed_ = false;
  const FTCBase* joystickSeen_ = nullptr;
  std::weak_ptr<void> joystickAlive_;
};

}  // namespace skiprock::touch
