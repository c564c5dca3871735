#pragma once
// What game code reads from a joystick once per frame: whether it is held and where it points.
// The input controller sees joysticks only through this seam, so the on-screen sticks and the
// bots' virtual sticks are interchangeable.
#include <cstdint>

#include "platform/engine/math.h"

namespace skiprock::touch {

/// `value` shortened to length 1 when it is longer; the centre when it is not finite.
engine::Vec2 ClampToUnit(engine::Vec2 value);

class JoystickInput {
 public:
  virtual ~JoystickInput() = default;
  /// A pointer (or a bot) holds the stick now.
  virtual bool IsPressed() const = 0;
  /// Where the stick points; length at most 1.
  virtual engine::Vec2 Value() const = 0;

  /// How often the stick was let go (wraps). A reader that keeps the last count it saw also sees
  /// a flick that went down and up between two of its frames.
  uint32_t Releases() const { return releases_; }
  /// Where the stick pointed as it was last let go (length at most 1).
  engine::Vec2 ReleasedValue() const { return releasedValue_; }

 protected:
  void NoteRelease(engine::Vec2 value) {
    ++releases_;
    releasedValue_ = ClampToUnit(value);
  }

 private:
  uint32_t releases_ = 0;
  engine::Vec2 releasedValue_{};
};

/// A joystick with no screen behind it: whoever drives it (a bot, a test) sets its state directly.
class VirtualJoystick final : public JoystickInput {
 public:
  bool IsPressed() const override { return pressed_; }
  engine::Vec2 Value() const override { return value_; }

  /// Holds the stick at `value`. Longer values are shortened to length 1, and a value that is not
  /// finite counts as the centre, so readers can rely on the length bound.
  void Press(engine::Vec2 value);
  /// Lets go; the stick springs back to the centre at once.
  void Release();
  /// Sets both parts of the state as given (the value bounded as in Press).
  void Set(bool pressed, engine::Vec2 value);

 private:
  bool pressed_ = false;
  engine::Vec2 value_{};
};

}  // namespace skiprock::touch
