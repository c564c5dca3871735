#pragma once
// A joystick that also knows whether a pointer is over it.
#include "touch/ftc_joystick.h"

namespace skiprock::touch {

class FTCJoystickButton : public FTCJoystick {
 public:
  bool IsPointerEntered = false;

  void OnPointerEnter(const uitk::PointerEventData& event) override;
  void OnPointerExit(const uitk::PointerEventData& event) override;
};

}  // namespace skiprock::touch
