#pragma once
// The one crossing between the touch controls and the UI layer.
//
// The UI layer is y-down (window convention). The touch controls are y-up, like the world: pushing
// a stick up gives a positive y, so the game can move a base or aim a ball with the value as it
// stands. Every read of a point, position or rotation from the layout and every write back goes
// through these functions; nothing else in touch/ negates a y or a rotation.
#include "platform/engine/math.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::touch::ui_space {

/// The window point as an offset from the rectangle's pivot in design units, y up. False when the
/// layout cannot convert yet (no canvas scale).
bool ScreenToLocal(const uitk::RectTransform& rect, engine::Vec2 screen, engine::Vec2* local);

/// The pivot's position relative to the parent's pivot, y up.
engine::Vec2 LocalPosition(const uitk::RectTransform& rect);
void SetLocalPosition(uitk::RectTransform& rect, engine::Vec2 position);

/// The anchored position, y up.
engine::Vec2 AnchoredPosition(const uitk::RectTransform& rect);
void SetAnchoredPosition(uitk::RectTransform& rect, engine::Vec2 position);

/// Turns the element to `degrees` counter-clockwise (the world's sense); the layout turns clockwise.
void SetRotation(uitk::RectTransform& rect, float degrees);
/// The element's rotation, counter-clockwise degrees.
float Rotation(const uitk::RectTransform& rect);

}  // namespace skiprock::touch::ui_space
