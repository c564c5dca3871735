#include "touch/joystick_input.h"

#include <cmath>

namespace skiprock::touch {

engine::Vec2 ClampToUnit(engine::Vec2 value) {
  if (!value.IsFinite()) return {};
  // Compare in double: a float square of a value near the float limit would overflow to infinity.
  const double length = std::hypot(static_cast<double>(value.x), static_cast<double>(value.y));
  if (length <= 1.0) return value;
  return {static_cast<float>(value.x / length), static_cast<float>(value.y / length)};
}

void VirtualJoystick::Press(engine::Vec2 value) { Set(true, value); }

void VirtualJoystick::Release() { Set(false, {}); }

void VirtualJoystick::Set(bool pressed, engine::Vec2 value) {
  if (pressed_ && !pressed) NoteRelease(value_);
  pressed_ = pressed;
  value_ = ClampToUnit(value);
}

}  // namespace skiprock::touch
