/*
 * Keeps one draft of the settings, loads it from the world's binding on each Setup, and hands it
 * back whole whenever a choice is clicked or the typed name is taken. A click changes the draft,
 * Commit passes it to the binding, and ShowChoices redraws the widgets from the draft. The name
 * takes a slower path: OnUpdate watches the input field to refresh the message line, and the text
 * enters the draft only through TakeName. OnInit has to run first, because Setup and ShowChoices
 * use the widget pointers it fills without checking them.
 */
#include "ui/ui_settings_dialog.h"

#include <algorithm>
#include <optional>
#include <string>

#include "game/rules/player_name.h"
#include "platform/engine/world.h"
#include "platform/uitk/button.h"
#include "platform/uitk/progress_bar.h"
#include "platform/uitk/text_input.h"
#include "ui/settings_binding.h"

namespace skiprock::ui {

namespace {

constexpr engine::Color kHintColour = engine::Color::FromBytes(0x8a, 0x86, 0xa0);
constexpr engine::Color kProblemColour = engine::Color::FromBytes(0xd8, 0x43, 0x4a);
constexpr engine::Color kPlainTitle = engine::Color::FromBytes(0x2a, 0x23, 0x40);
constexpr const char* kChosenImage = "textures/ui/btn_orange";

// Null when no world is current; callers then go on with the draft alone.
SettingsBinding* Binding() {
  engine::World* world = engine::World::Current();
  return world != nullptr ? SettingsBinding::Of(*world) : nullptr;
}

bool Blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

uitk::Button& UISettingsDialog::Bind(const char* name, void (UISettingsDialog::*action)()) {
  auto& button = contentPane()->Child<uitk::Button>(name);
  button.OnClick([this, action] { (this->*action)(); });
  return button;
}

void UISettingsDialog::OnInit() {
  BuildContentPane("dialog_settings", Placement::Centred);
  nameInput = &contentPane()->Child<uitk::TextInput>("input_name");
  message = &contentPane()->Child<uitk::TextField>("message");
  volumeBar = &contentPane()->Child<uitk::ProgressBar>("volume");
  volumeText = &contentPane()->Child<uitk::TextField>("text_volume");
  Bind("btn_volume_down", &UISettingsDialog::VolumeDown);
  Bind("btn_volume_up", &UISettingsDialog::VolumeUp);
  mute_ = &Bind("btn_mute", &UISettingsDialog::ToggleMute);
  detail_[0] = &Bind("btn_detail_low", &UISettingsDialog::DetailLow);
  detail_[1] = &Bind("btn_detail_medium", &UISettingsDialog::DetailMedium);
  detail_[2] = &Bind("btn_detail_high", &UISettingsDialog::DetailHigh);
  framesOff_ = &Bind("btn_frames_off", &UISettingsDialog::FramesOff);
  framesOn_ = &Bind("btn_frames_on", &UISettingsDialog::FramesOn);
  Bind("btn_done", &UISettingsDialog::Close);
  Bind("closeButton", &UISettingsDialog::Close);
  // Read before ShowChoices can put the chosen image on this button. Every choice button, not just
  // mute, returns to this image when it is not chosen.
  plainImage_ = mute_->look.image;
}

void UISettingsDialog::Setup(const std::any& /*data*/) {
  if (SettingsBinding* binding = Binding()) draft_ = binding->current();
  nameInput->SetText(draft_.name);
  nameInput->SetFocused(false);
  // Cleared along with the focus, so the first OnUpdate does not mistake this for Return and
  // commit.
  wasFocused_ = false;
  CheckTypedName();
  ShowChoices();
}

void UISettingsDialog::OnUpdate(float dt) {
  UIWinBase::OnUpdate(dt);  // the show and hide animations
  if (nameInput == nullptr) return;
  if (nameInput->text() != checkedText_) CheckTypedName();
  // Return gives the focus up: the name is taken then.
  if (wasFocused_ && !nameInput->focused() && TakeName()) Commit();
  wasFocused_ = nameInput->focused();
}

void UISettingsDialog::CheckTypedName() {
  checkedText_ = nameInput->text();
  std::string why;
  // A blank name is tested first because it is a valid choice and must not be reported as a broken
  // rule.
  if (Blank(checkedText_) || game::CleanPlayerName(checkedText_, &why)) {
    message->SetText(kNameHint);
    message->textColor = kHintColour;
  } else {
    message->SetText(why);
    message->textColor = kProblemColour;
  }
}

bool UISettingsDialog::TakeName() {
  const std::string& typed = nameInput->text();
  if (Blank(typed)) {
    draft_.name.clear();
    return true;
  }
  std::optional<std::string> clean = game::CleanPlayerName(typed);
  if (!clean) return false;
  draft_.name = *clean;
  return true;
}

void UISettingsDialog::Close() {
  // A name that breaks the rule is dropped and the dialog still hides; the other settings were
  // already committed at their own clicks.
  if (nameInput != nullptr && TakeName()) Commit();
  HideIfShown();
}

void UISettingsDialog::Commit() {
  if (SettingsBinding* binding = Binding()) binding->Change(draft_);
  ShowChoices();
}

void UISettingsDialog::VolumeDown() {
  draft_.volume = std::max(0, draft_.volume - kVolumeStep);
  Commit();
}

void UISettingsDialog::VolumeUp() {
  draft_.volume = std::min(100, draft_.volume + kVolumeStep);
  draft_.muted = false;  // turning it up means wanting to hear it
  Commit();
}

void UISettingsDialog::ToggleMute() {
  draft_.muted = !draft_.muted;
  Commit();
}

void UISettingsDialog::SetDetail(FieldDetail detail) {
  draft_.fieldDetail = detail;
  Commit();
}

void UISettingsDialog::SetFrames(bool on) {
  draft_.frameCounter = on;
  Commit();
}

void UISettingsDialog::Choose(uitk::Button* button, bool chosen) {
  button->look.image = chosen ? kChosenImage : plainImage_;
  if (auto* title = button->FindChildAs<uitk::TextField>("title")) {
    title->textColor = chosen ? engine::Color::White() : kPlainTitle;
  }
}

void UISettingsDialog::ShowChoices() {
  // Muting leaves draft_.volume alone: at 60 the bar drops to 0 while muted and returns to 60
  // afterwards.
  volumeBar->SetValue(draft_.muted ? 0.0f : static_cast<float>(draft_.volume));
  volumeText->SetText(draft_.muted ? "已静音" : std::to_string(draft_.volume) + "%");
  Choose(mute_, draft_.muted);
  // The index doubles as the enum's value, so detail_ must be filled in the order of those values:
  // a value of 1 highlights detail_[1], the medium button.
  for (int i = 0; i < 3; ++i) Choose(detail_[i], static_cast<int>(draft_.fieldDetail) == i);
  Choose(framesOff_, !draft_.frameCounter);
  Choose(framesOn_, draft_.frameCounter);
}

}  // namespace skiprock::ui
