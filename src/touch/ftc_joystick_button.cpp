/*
 * Tracks hovering in one flag: entering counts only while Receiving() holds, whereas leaving
 * clears it regardless.
 */
#include "touch/ftc_joystick_button.h"

namespace skiprock::touch {

void FTCJoystickButton::OnPointerEnter(const uitk::PointerEventData& /*event*/) {
  if (Receiving()) IsPointerEntered = true;
}

void FTCJoystickButton::OnPointerExit(const uitk::PointerEventData& /*event*/) { IsPointerEntered = false; }

}  // namespace skiprock::touch
