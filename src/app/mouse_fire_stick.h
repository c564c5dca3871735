#pragma once
// A stand-in for the on-screen fire joystick until the touch controls exist: the left mouse button
// held is the stick held, pointing from the local base to the mouse; letting go fires.
#include "platform/engine/input.h"
#include "platform/render/view_transform.h"
#include "touch/joystick_input.h"

namespace skiprock::app {

class MouseFireStick {
 public:
  touch::JoystickInput& stick() { return stick_; }

  /// Reads this frame's mouse events (without taking them) and points the stick from `base`.
  void Update(const engine::InputState& input, const render::ViewTransform& view, engine::Vec2 base) {
    for (const engine::PointerEvent& e : input.pendingPointerEvents()) {
      if (e.id != 0) continue;
      mouse_ = e.position;
      if (e.phase == engine::PointerPhase::Down) held_ = true;
      if (e.phase == engine::PointerPhase::Up) held_ = false;
    }
    const engine::Vec2 d = mouse_ - view.ToScreen(base);
    const engine::Vec2 aim = engine::Vec2{d.x, -d.y}.Normalized();  // the screen's y grows downward
    if (held_ && aim.SqrMagnitude() > 0.0f) {
      stick_.Press(aim);
    } else {
      stick_.Release();
    }
  }

 private:
  touch::VirtualJoystick stick_;
  engine::Vec2 mouse_{};
  bool held_ = false;
};

}  // namespace skiprock::app
