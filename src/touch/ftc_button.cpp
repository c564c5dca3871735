/*
 * A press counts only while the control may receive it; a release clears it regardless.
 */
#include "touch/ftc_button.h"

namespace skiprock::touch {

void FTCButton::OnPointerDown(const uitk::PointerEventData& /*event*/) {
  if (Receiving()) isPressed_ = true;
}

void FTCButton::OnPointerUp(const uitk::PointerEventData& /*event*/) { isPressed_ = false; }

}  // namespace skiprock::touch
