#pragma once
// "dialog_settings" (设置), from the main view: the player's name (the rule of --name: 1 to 12
// printable characters, trimmed; empty for 玩家N), the sound's volume and mute, the field's detail
// and the frame counter. Each choice takes effect at once through the world's SettingsBinding;
// the name when Return is pressed or the dialog is left (a name that breaks the rule is not taken
// and the line under the field says why). Escape, the close button and 完成 leave it.
#include <string>
#include <string_view>

#include "ui/player_settings.h"
#include "ui/ui_win_base.h"

namespace skiprock::uitk {
class Button;
class ProgressBar;
class TextField;
class TextInput;
}  // namespace skiprock::uitk

namespace skiprock::ui {

class UISettingsDialog : public UIWinBase {
 public:
  /// The name it is cached under (it has no row in the view registry).
  static constexpr std::string_view kName = "dialog_settings";
  static constexpr const char* kNameHint = "1 到 12 个字符；留空则显示为 玩家N";

  uitk::TextInput* nameInput = nullptr;
  /// The line under the name: the rule, or why the typed name cannot be used.
  uitk::TextField* message = nullptr;
  uitk::ProgressBar* volumeBar = nullptr;
  uitk::TextField* volumeText = nullptr;

  void Setup(const std::any& data) override;
  void OnBack() override { Close(); }
  /// Takes the typed name (when usable) and hides the dialog.
  void Close();
  /// The settings as the dialog shows them.
  const PlayerSettings& shown() const { return draft_; }

  void OnUpdate(float dt) override;

 protected:
  void OnInit() override;

 private:
  /// Hands the draft to the binding and shows it.
  void Commit();
  /// Takes the typed name into the draft when it is usable; false (with the reason shown) when not.
  bool TakeName();
  /// The message line for the typed name.
  void CheckTypedName();
  void ShowChoices();
  void Choose(uitk::Button* button, bool chosen);
  uitk::Button& Bind(const char* name, void (UISettingsDialog::*action)());

  void VolumeDown();
  void VolumeUp();
  void ToggleMute();
  void DetailLow() { SetDetail(FieldDetail::Low); }
  void DetailMedium() { SetDetail(FieldDetail::Medium); }
  void DetailHigh() { SetDetail(FieldDetail::High); }
  void SetDetail(FieldDetail detail);
  void FramesOff() { SetFrames(false); }
  void FramesOn() { SetFrames(true); }
  void SetFrames(bool on);

  PlayerSettings draft_;
  std::string checkedText_;
  bool wasFocused_ = false;
  uitk::Button* mute_ = nullptr;
  uitk::Button* detail_[3] = {};
  uitk::Button* framesOff_ = nullptr;
  uitk::Button* framesOn_ = nullptr;
  std::string plainImage_;
};

}  // namespace skiprock::ui
