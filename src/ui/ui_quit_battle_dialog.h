#pragma once
// "dialog_quit_battle" (content "dialog_confirm"): asks whether to leave the battle. Cancel only
// closes it; confirm ends the match here (networking down, controls off), resets the match manager
// and returns to the main view.
#include "ui/ui_win_base.h"

namespace skiprock::uitk {
class TextField;
}

namespace skiprock::ui {

class UIQuitBattleDialog : public UIWinBase {
 public:
  uitk::TextField* _desc = nullptr;

  void Close();
  void OnQuitBattle();
  void OnBack() override { Close(); }

 protected:
  void OnInit() override;
};

}  // namespace skiprock::ui
