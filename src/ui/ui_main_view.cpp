/*
 * Connects the main view's three buttons to matchmaking, the direct-game dialog and the settings
 * dialog, skipping a step whose manager is absent.
 */
#include "ui/ui_main_view.h"

#include "game/match/game_manager.h"
#include "platform/uitk/button.h"
#include "ui/ui_game_start_dialog.h"
#include "ui/ui_manager.h"
#include "ui/ui_settings_dialog.h"

namespace skiprock::ui {

void UIMainView::OnConstruct() {
  Child<uitk::Button>("btn_battle").OnClick([this] { OnClickStart(); });
  Child<uitk::Button>("btn_direct").OnClick([this] { OnClickDirect(); });
  Child<uitk::Button>("btn_settings").OnClick([this] { OnClickSettings(); });
}

void UIMainView::OnClickStart() {
  // The matching view opens before matching starts, so it cannot cover a view that the match
  // manager opens in response.
  if (UIManager* manager = UIManager::Instance()) manager->OpenView("matching");
  if (game::GameManager* gm = game::GameManager::Instance()) gm->StartMatching();
}

void UIMainView::OnClickDirect() {
  if (UIManager* manager = UIManager::Instance()) {
    // The factory runs only when nothing is cached under kName yet; later clicks show the same
    // dialog again.
    manager->OpenUnlistedDialog(UIGameStartDialog::kName, [] { return std::make_unique<UIGameStartDialog>(); });
  }
}

}  // namespace skiprock::ui

namespace skiprock::ui {

void UIMainView::OnClickSettings() {
  if (UIManager* manager = UIManager::Instance()) {
    manager->OpenUnlistedDialog(UISettingsDialog::kName, [] { return std::make_unique<UISettingsDialog>(); });
  }
}

}  // namespace skiprock::ui
