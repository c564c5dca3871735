/*
 * Edits UTF-8 text at its end only and works out what the field draws. Typed bytes are split into
 * whole sequences in a working copy, which is stored once at the end, so the text never gains half
 * a character. Focus and the caret clock change only the drawn text and colour, not the stored
 * text.
 */
#include "platform/uitk/text_input.h"

#include <cmath>

namespace skiprock::uitk {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

/// Length of the sequence a lead byte starts, or 0 when it cannot start one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, so they cannot lead.
  if ((lead & 0xE0) == 0xC0) return lead >= 0xC2 ? 2 : 0;
  if ((lead & 0xF0) == 0xE0) return 3;
  // Leads above 0xF4 would encode values beyond U+10FFFF, the end of Unicode.
  if ((lead & 0xF8) == 0xF0) return lead <= 0xF4 ? 4 : 0;
  return 0;
}

/// `text` without its last character (a whole UTF-8 sequence).
void DropLast(std::string& text) {
  if (text.empty()) return;
  size_t end = text.size() - 1;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(text[end]))) --end;
  text.erase(end);
}

}  // namespace

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) {
    if (!IsContinuation(c)) ++count;
  }
  return count;
}

void TextInput::SetFocused(bool focused) {
  focused_ = focused;
  // Restarting the clock makes the caret visible at the moment focus arrives.
  caretClock_ = 0.0f;
}

void TextInput::Type(std::string_view utf8) {
  std::string text = this->text();
  size_t length = Utf8Length(text);
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const size_t n = SequenceLength(lead);
    bool whole = n > 0 && i + n <= utf8.size();
    for (size_t k = 1; whole && k < n; ++k) whole = IsContinuation(static_cast<unsigned char>(utf8[i + k]));
    if (!whole) {
      ++i;  // a stray byte is dropped, never stored
      continue;
    }
    if (lead == '\b') {
      DropLast(text);
      length = Utf8Length(text);
      ++i;
      continue;
    }
    const bool control = n == 1 && (lead < 0x20 || lead == 0x7F);
    // A character over the limit is skipped but the loop goes on, so a later '\b' can make room:
    // with maxLength 3, "abcd\be" gives "abe".
    if (!control && (maxLength == 0 || length < maxLength)) {
      text.append(utf8.substr(i, n));
      ++length;
    }
    i += n;
  }
  SetText(std::move(text));
}

void TextInput::Backspace() {
  std::string text = this->text();
  if (text.empty()) return;
  DropLast(text);
  SetText(std::move(text));
}

void TextInput::OnUpdate(float dt) {
  if (focused_) caretClock_ += dt;
}

std::string TextInput::DisplayedText() const {
  if (text().empty() && !focused_) return prompt;
  // The caret shows for half of every second.
  const bool caret = focused_ && std::fmod(caretClock_, 1.0f) < 0.5f;
  return caret ? text() + "|" : text();
}

engine::Color TextInput::DisplayedColor() const { return text().empty() && !focused_ ? promptColor : textColor; }

}  // namespace skiprock::uitk
