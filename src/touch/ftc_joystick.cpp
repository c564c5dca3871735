/*
 * Turns pointer events and key axes into a stick value in two stages: events and keys write a raw
 * value, and the frame tick copies it to the output while held or glides the output to zero after
 * release. The order within the tick matters: the radius comes first, then the keys, which may
 * change the raw value, then the output, and last the thumb and indicator that show it. The glide
 * follows the direction saved just before the raw value is cleared.
 */
#include "touch/ftc_joystick.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/input.h"
#include "platform/engine/world.h"
#include "touch/ui_space.h"

namespace skiprock::touch {
namespace {

using engine::Vec2;

/// The smallest positive float. The return glide compares the signed components of its direction
/// with it, so a direction with no positive component ends the glide at once.
constexpr float kSmallestPositive = std::numeric_limits<float>::denorm_min();

/// atan(y / x) in degrees, plus 180 when x is negative; straight up or down when x is zero.
float IndicatorDegrees(Vec2 v) {
  constexpr float kDegreesPerRadian = 57.29578f;
  if (v.x == 0.0f) return v.y > 0.0f ? 90.0f : -90.0f;
  float a = std::atan(v.y / v.x) * kDegreesPerRadian;
  // The arctangent covers only the right half plane: for (-1, 1) it gives -45, and the half turn
  // makes that 135.
  if (v.x < 0.0f) a += 180.0f;
  return a;
}

}  // namespace

void FTCJoystick::OnInitialize() {
  if (!AllowSimulationStandalone) EnableKeySimulation = false;
}

float FTCJoystick::GetRadius() const {
  const uitk::RectTransform* rect = rectTransform();
  switch (RadiusBase) {
    case RadiusBaseType::Width: return rect != nullptr ? rect->Size().x * 0.5f : 0.0f;
    case RadiusBaseType::Height: return rect != nullptr ? rect->Size().y * 0.5f : 0.0f;
    case RadiusBaseType::UserDefined: return RadiusBaseValue;
  }
  return 0.0f;
}

void FTCJoystick::UpdateOnTouch(Vec2 screenPosition) {
  if (isPressed_) {
    Vec2 p;
    if (rectTransform() == nullptr || !ui_space::ScreenToLocal(*rectTransform(), screenPosition, &p)) return;
    // The floor of 1 keeps the division finite while the radius is still 0, as before the first
    // tick. With radius 50, a touch at (60, 80) gives (1.2, 1.6), which is cut to (0.6, 0.8).
    const float divisor = std::max(1.0f, _radius);
    Vec2 raw{p.x / divisor, p.y / divisor};
    if (raw.SqrMagnitude() > 1.0f) raw = raw.Normalized();
    valueRaw_ = raw;
  } else if (!_isNoReturnThumb) {
    _recenterDirection = valueRaw_.Normalized();
    valueRaw_ = {};
  }
}

bool FTCJoystick::FilterByPointerId(const uitk::PointerEventData& event, bool isRelease) {
  if (isLockEventByPointerId && isPressed_ && _lockedEventPointerId != -1 && event.pointerId != _lockedEventPointerId) {
    return true;
  }
  // A release with nothing pressed, such as one after a disable already let go, is dropped and so
  // notes no release.
  if (!isPressed_ && isRelease) return true;
  _lockedEventPointerId = isRelease ? -1 : event.pointerId;
  return false;
}

void FTCJoystick::OnPointerDown(const uitk::PointerEventData& event) {
  if (!Receiving() || FilterByPointerId(event, false)) return;
  isPressed_ = true;
  if (_isOnlyRecognizeDrag) {
    // The pivot in window pixels: the UI is a screen overlay.
    const Vec2 centre = rectTransform() != nullptr ? rectTransform()->ScreenPivot() : event.position;
    // With the centre at (100, 100) and a press at (130, 90) the offset is (-30, 10), so a drag to
    // (150, 90) counts as (120, 100), 20 pixels right of centre.
    _DragBeginCenterOffset = centre - event.position;
    return;
  }
  UpdateOnTouch(event.position);
}

void FTCJoystick::OnDrag(const uitk::PointerEventData& event) {
  if (!Receiving() || FilterByPointerId(event, false)) return;
  Vec2 p = event.position;
  if (_isOnlyRecognizeDrag) p = p + _DragBeginCenterOffset;
  UpdateOnTouch(p);
}

void FTCJoystick::OnPointerUp(const uitk::PointerEventData& event) {
  if (FilterByPointerId(event, true)) return;
  // Where the pointer held it (its value follows only at the next frame).
  NoteRelease(valueRaw_);
  // Cleared before the call below, which then ignores the position and recentres the raw value
  // unless the thumb is set to stay.
  isPressed_ = false;
  UpdateOnTouch(event.position);
}

void FTCJoystick::OnDisable() {
  if (!isReleaseWhenDisable) return;
  isPressed_ = false;
  UpdateOnTouch({0.0f, 0.0f});
  _lockedEventPointerId = -1;
}

void FTCJoystick::OnUpdate(float dt) {
  _radius = GetRadius();
  UpdateKeyInput();
  UpdateValue(dt);
  PlaceThumb();
  TurnIndicator();
}

void FTCJoystick::UpdateKeyInput() {
  if (!EnableKeySimulation) return;
  _keyInputValue = {};
  _keyInputWasPressed = _keyInputIsPressed;
  _keyInputIsPressed = false;
  if (isPressed_) return;

  const engine::InputState& input = world().input();
  const Vec2 raw{input.GetAxisRaw(KeyAxisX), input.GetAxisRaw(KeyAxisY)};
  _keyInputValue = {input.GetAxis(KeyAxisX), input.GetAxis(KeyAxisY)};
  // The raw axes only decide whether keys are held; the value itself comes from the GetAxis pair.
  _keyInputIsPressed =
      std::fabs(raw.x) > std::numeric_limits<float>::min() || std::fabs(raw.y) > std::numeric_limits<float>::min();
  if (_keyInputIsPressed) {
    if (_keyInputValue.SqrMagnitude() > 1.0f) _keyInputValue = _keyInputValue.Normalized();
    valueRaw_ = _keyInputValue;
  } else if (_keyInputWasPressed) {
    _recenterDirection = _keyInputValue.Normalized();
    _keyInputValue = {};
    valueRaw_ = {};
  }
}

void FTCJoystick::UpdateValue(float dt) {
  if (isPressed_ || _keyInputIsPressed) {
    value_ = valueRaw_;
    return;
  }
  if (_isNoReturnThumb) return;
  const float g = Gravity * dt;
  const bool outsideStep = std::fabs(value_.x) > g || std::fabs(value_.y) > g;
  const bool hasPositiveComponent =
      _recenterDirection.x > kSmallestPositive || _recenterDirection.y > kSmallestPositive;
  // With Gravity 10 and a 0.02 s frame the step is 0.2, so a value of (0.5, 0) released along (1,
  // 0) goes to 0.3, 0.1 and then exactly zero, without overshooting.
  value_ = outsideStep && hasPositiveComponent ? value_ - _recenterDirection * g : Vec2{};
}

void FTCJoystick::PlaceThumb() {
  if (isNoOffsetThumb || Thumb == nullptr) return;
  ui_space::SetLocalPosition(*Thumb, value_ * _radius);
}

void FTCJoystick::TurnIndicator() {
  if (ExtraImage == nullptr) return;
  // This compares the squared length, so the indicator turns only beyond a length of 0.1 and
  // otherwise keeps its last angle.
  if (value_.SqrMagnitude() > 0.01f) {
    ExtraImage->visible = true;
    ui_space::SetRotation(*ExtraImage, IndicatorDegrees(value_) - ExtraImageTheta);
  } else {
    ExtraImage->visible = AlwaysShowExtraImage;
  }
}

}  // namespace skiprock::touch
