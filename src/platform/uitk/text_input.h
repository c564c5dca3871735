#pragma once
// An editable text field: a click gives it the keyboard focus, typed text is appended, Backspace
// takes the last character away (a whole UTF-8 sequence), Return gives the focus up. While empty it
// shows its prompt in a dimmer colour; while focused it shows a caret.
#include <string>

#include "platform/uitk/text_field.h"

namespace skiprock::uitk {

class TextInput : public TextField {
 public:
  using TextField::TextField;

  std::string prompt;
  engine::Color promptColor{1.0f, 1.0f, 1.0f, 0.45f};
  /// In characters (code points); 0 = no limit.
  size_t maxLength = 0;

  bool focused() const { return focused_; }
  void SetFocused(bool focused);
  /// Appends typed UTF-8 text in order; '\b' takes the last character away, other control
  /// characters and invalid bytes are dropped.
  void Type(std::string_view utf8);
  void Backspace();

  /// Time for the caret's blink.
  void OnUpdate(float dt) override;

 protected:
  std::string DisplayedText() const override;
  engine::Color DisplayedColor() const override;
  bool TakesPointer() const override { return true; }
  void Clicked() override { SetFocused(true); }

 private:
  bool focused_ = false;
  float caretClock_ = 0.0f;
};

/// The number of code points of a UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace skiprock::uitk
