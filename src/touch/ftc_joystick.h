#pragma once
// The full on-screen stick. Its value is the touch point relative to the control's pivot, divided by
// a radius and kept within length 1; it moves a thumb graphic, turns a direction indicator, glides
// back to the centre on release, can follow two input axes when no pointer holds it (key
// simulation), and can lock itself to the pointer that pressed it.
//
// Values are y-up like the world (see ui_space.h): pushing the stick up gives a positive y.
#include <string>

#include "platform/engine/math.h"
#include "touch/ftc_base.h"
#include "touch/joystick_input.h"

namespace skiprock::touch {

enum class RadiusBaseType { Width = 0, Height = 1, UserDefined = 2 };

class FTCJoystick : public FTCBase, public JoystickInput {
 public:
  // ---- outputs, read once per frame by game code
  bool IsPressed() const override { return isPressed_; }
  /// Length at most 1.
  engine::Vec2 Value() const override { return value_; }
  /// What the pointer or the keys ask for; Value follows it while held, then glides back.
  engine::Vec2 ValueRaw() const { return valueRaw_; }

  // ---- scene settings
  RadiusBaseType RadiusBase = RadiusBaseType::Width;
  /// The radius in design units when RadiusBase is UserDefined.
  float RadiusBaseValue = 0.0f;
  /// Moved to radius × Value from the control's pivot; a child of the control's rectangle.
  uitk::RectTransform* Thumb = nullptr;
  /// The direction indicator, turned toward the value (counter-clockwise degrees from +x).
  uitk::RectTransform* ExtraImage = nullptr;
  /// Degrees subtracted from the indicator's rotation (the angle its picture is drawn at).
  float ExtraImageTheta = 0.0f;
  bool AlwaysShowExtraImage = false;
  /// Follow KeyAxisX / KeyAxisY while no pointer holds the stick.
  bool EnableKeySimulation = false;
  /// Unless set, key simulation is switched off at initialisation.
  bool AllowSimulationStandalone = false;
  std::string KeyAxisX;
  std::string KeyAxisY;
  /// Speed of the return glide, value units per second.
  float Gravity = 10.0f;

  // ---- state (public for the screens and tests that watch it)
  /// Radius in the control's local design units, recomputed every frame.
  float _radius = 0.0f;
  bool _keyInputWasPressed = false;
  bool _keyInputIsPressed = false;
  engine::Vec2 _keyInputValue{};
  engine::Vec2 _recenterDirection{};
  /// A press does not move the stick; only the displacement of the drag counts.
  bool _isOnlyRecognizeDrag = false;
  /// On release the value stays where it was.
  bool _isNoReturnThumb = false;
  bool isNoOffsetThumb = false;
  bool isReleaseWhenDisable = false;
  /// While pressed, take events only from the pointer that pressed.
  bool isLockEventByPointerId = false;
  /// Control centre minus press point, window pixels (only-drag mode).
  engine::Vec2 _DragBeginCenterOffset{};
  /// The pointer holding the stick; -1 for none (pointer ids are 0 for the mouse, 1.. for fingers).
  int _lockedEventPointerId = -1;

  bool IsOnlyRecognizeDrag() const { return _isOnlyRecognizeDrag; }
  void SetIsOnlyRecognizeDrag(bool value) { _isOnlyRecognizeDrag = value; }
  bool IsNoReturnThumb() const { return _isNoReturnThumb; }
  void SetIsNoReturnThumb(bool value) { _isNoReturnThumb = value; }
  bool IsNoOffsetThumb() const { return isNoOffsetThumb; }
  void SetIsNoOffsetThumb(bool value) { isNoOffsetThumb = value; }
  bool IsReleaseWhenDisable() const { return isReleaseWhenDisable; }
  void SetIsReleaseWhenDisable(bool value) { isReleaseWhenDisable = value; }
  bool IsLockEventByPointerId() const { return isLockEventByPointerId; }
  void SetIsLockEventByPointerId(bool value) { isLockEventByPointerId = value; }

  float GetRadius() const;

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnPointerUp(const uitk::PointerEventData& event) override;
  void OnDrag(const uitk::PointerEventData& event) override;
  void OnDisable() override;

 protected:
  void OnInitialize() override;
  void OnUpdate(float dt) override;

  /// True when the event is to be ignored; an accepted event takes (or, for a release, frees) the lock.
  bool FilterByPointerId(const uitk::PointerEventData& event, bool isRelease);
  void UpdateOnTouch(engine::Vec2 screenPosition);
  void UpdateKeyInput();
  void UpdateValue(float dt);

 private:
  void PlaceThumb();
  void TurnIndicator();

  bool isPressed_ = false;
  engine::Vec2 value_{};
  engine::Vec2 valueRaw_{};
};

}  // namespace skiprock::touch
