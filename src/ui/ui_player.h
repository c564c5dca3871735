#pragma once
// The local player's input controller: moves the base from the movement joystick or the W, A, S, D
// keys, keeps an aim direction, shows the aim line along it, and asks for a launch on the frame
// after the fire joystick is let go (a flick shorter than a frame too). It also runs the auto-fire test and refreshes
// the energy display every frame.
//
// It sits on the scene object that the match manager switches on at the start of a match and off
// at its end; while that object is inactive the controller does nothing.
#include "platform/engine/component.h"
#include "platform/engine/input.h"
#include "platform/engine/math.h"

namespace skiprock::game {
class Player;
}
namespace skiprock::touch {
class JoystickInput;
}

namespace skiprock::ui {

class UIPlayer : public engine::Component {
 public:
  /// The movement joystick (set by whoever builds the screen or the bot); may be absent.
  touch::JoystickInput* moveButton = nullptr;
  /// The aim-and-fire joystick; may be absent.
  touch::JoystickInput* shootButton = nullptr;

  /// Base speed at full deflection, world units per second.
  float _moveSpeed = 5.0f;
  /// The aim direction, not normalised.
  engine::Vec2 _lastAim{};
  /// The fire joystick was held at the end of the previous frame.
  bool _isPressedLastFrame = false;

  /// A stick counts as deflected when the sum of its absolute components passes this (a diamond).
  static constexpr float kDeflection = 0.5f;

  void OnEnable() override;
  void Update(float dt) override;

 private:
  void Fire(game::Player& player);
  /// The fire stick was let go since the last frame (counted, so a flick inside one frame counts).
  bool ReleasedSinceLastFrame();
  void Move(game::Player& player, float dt);
  /// Moves the base by `step`; a move the map refuses shows the refused-move sign (now and then).
  void MoveAndSignRefusal(game::Player& player, engine::Vec3 step);
  void Aim();

  bool activatedBefore_ = false;
  const touch::JoystickInput* countedStick_ = nullptr;
  uint32_t seenReleases_ = 0;
  engine::KeyPressReader keys_;
  float lastRefusalSign_ = -1e9f;
};

}  // namespace skiprock::ui
