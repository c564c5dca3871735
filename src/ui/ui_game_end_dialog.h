#pragma once
// "dialog_game_end": the player's final rank ("恭喜获得第{0}名！") under a picture that suits it
// (the trophy for the first three places, a plain badge below), the player's chosen name in its
// title, and a back button to the main view.
#include "ui/ui_win_base.h"

namespace skiprock::uitk {
class TextField;
}

namespace skiprock::ui {

class UIGameEndDialog : public UIWinBase {
 public:
  uitk::TextField* _desc = nullptr;
  static constexpr const char* kTrophy = "textures/ui/trophy";
  static constexpr const char* kBadge = "textures/ui/badge";

  /// `result`: the rank as an int, 1 for first place.
  void Setup(const std::any& result) override;
  /// Hides the dialog, resets the match manager, opens "main_view".
  void Close();
  void OnBack() override { Close(); }

 protected:
  void OnInit() override;

 private:
  uitk::Node* picture_ = nullptr;
  uitk::TextField* title_ = nullptr;
};

/// "恭喜获得第{0}名！"; for a spectator (rank 0) "观战结束".
std::string GameEndText(int rank);

}  // namespace skiprock::ui
