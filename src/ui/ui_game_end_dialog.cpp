#include "ui/ui_game_end_dialog.h"

#include <string>

#include "game/match/game_manager.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

std::string GameEndText(int rank) { return "恭喜获得第" + std::to_string(rank) + "名！"; }

void UIGameEndDialog::OnInit() {
  BuildContentPane("dialog_game_end", Placement::FullScreen);
  _desc = &contentPane()->Child<uitk::TextField>("text_desc");
  picture_ = &contentPane()->Child<uitk::Node>("trophy");
  contentPane()->Child<uitk::Button>("btn_back").OnClick([this] { Close(); });
}

void UIGameEndDialog::Setup(const std::any& result) {
  const int* rank = std::any_cast<int>(&result);
  if (rank == nullptr) return;
  _desc->SetText(GameEndText(*rank));
  picture_->look.image = *rank <= 3 ? kTrophy : kBadge;
}

void UIGameEndDialog::Close() {
  HideIfShown();
  if (game::GameManager* gm = game::GameManager::Instance()) gm->Reset();
  if (UIManager* manager = UIManager::Instance()) manager->OpenView("main_view");
}

}  // namespace skiprock::ui
