/*
 * Keeps a button's selected flag and its optional controller in step, and reaches its caption
 * through an optional child.
 */
#include "platform/uitk/button.h"

#include "platform/engine/sound_out.h"
#include "platform/uitk/controller.h"
#include "platform/uitk/text_field.h"

namespace skiprock::uitk {

void Button::SetSelected(bool selected) {
  // Stored before the page changes, so an onChanged callback that reads selected() sees the new
  // state.
  selected_ = selected;
  if (Controller* state = GetController("button")) state->SetSelectedIndex(selected ? 1 : 0);
}

std::string Button::title() const {
  const auto* label = FindChildAs<TextField>("title");
  return label ? label->text() : std::string();
}

void Button::SetTitle(std::string title) {
  if (auto* label = FindChildAs<TextField>("title")) label->SetText(std::move(title));
}

void Button::Clicked() {
  engine::PlaySound(kClickSound);
  if (mode == Mode::Check) SetSelected(!selected_);
}

}  // namespace skiprock::uitk
