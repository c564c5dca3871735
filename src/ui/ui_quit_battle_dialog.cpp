/*
 * Wires a confirm dialog: cancel only hides it, while confirm hides it, tears the match down and
 * then opens the main view.
 */
#include "ui/ui_quit_battle_dialog.h"

#include "game/match/game_manager.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

void UIQuitBattleDialog::OnInit() {
  BuildContentPane("dialog_confirm", Placement::FullScreen);
  _desc = &contentPane()->Child<uitk::TextField>("desc");
  contentPane()->Child<uitk::Button>("btn_cancel").OnClick([this] { Close(); });
  contentPane()->Child<uitk::Button>("btn_confirm").OnClick([this] { OnQuitBattle(); });
  _desc->SetText("确认退出游戏，并回到主界面？");
}

void UIQuitBattleDialog::Close() { HideIfShown(); }

void UIQuitBattleDialog::OnQuitBattle() {
  HideIfShown();
  // Both singletons are looked up at click time and may be null; without a match manager the main
  // view still opens.
  if (game::GameManager* gm = game::GameManager::Instance()) {
    gm->OnGameEnd();
    gm->Reset();
  }
  if (UIManager* manager = UIManager::Instance()) manager->OpenView("main_view");
}

}  // namespace skiprock::ui
