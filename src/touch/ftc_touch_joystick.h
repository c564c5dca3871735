#pragma once
// A minimal stick: the touch offset from the pivot divided by half the control's width, not
// clamped, so a drag beyond the rectangle reports more than 1. It keeps its last value on release.
#include "platform/engine/math.h"
#include "touch/ftc_base.h"
#include "touch/joystick_input.h"

namespace skiprock::touch {

class FTCTouchJoystick : public FTCBase, public JoystickInput {
 public:
  bool IsPressed() const override { return isPressed_; }
  /// Not bounded: readers that need length 1 must clamp it (see ClampToUnit).
  engine::Vec2 Value() const override { return value_; }

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnDrag(const uitk::PointerEventData& event) override;
  void OnPointerUp(const uitk::PointerEventData& event) override;

 private:
  void UpdateValue(engine::Vec2 screenPosition);

  bool isPressed_ = false;
  engine::Vec2 value_{};
};

}  // namespace skiprock::touch
