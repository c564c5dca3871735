#pragma once
// The simplest touch control: held while a pointer is down on it.
#include "touch/ftc_base.h"

namespace skiprock::touch {

class FTCButton : public FTCBase {
 public:
  bool IsPressed() const { return isPressed_; }

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnPointerUp(const uitk::PointerEventData& event) override;

 private:
  bool isPressed_ = false;
};

}  // namespace skiprock::touch
