/*
 * Fills in and closes the dialog that ends a match. OnInit looks up the child nodes and keeps raw
 * pointers to them, and Setup writes the rank text, picture and title through those pointers, so
 * OnInit has to run first. Close hides the dialog, then resets the match manager, then opens the
 * main view.
 */
#include "ui/ui_game_end_dialog.h"

#include <string>

#include "game/match/game_manager.h"
#include "game/rules/player_name.h"
#include "platform/engine/sound_out.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

namespace {
constexpr const char* kEndSound = "match_end";
}  // namespace

std::string GameEndText(int rank) {
  if (rank <= 0) return "观战结束";
  return "恭喜获得第" + std::to_string(rank) + "名！";
}

void UIGameEndDialog::OnInit() {
  BuildContentPane("dialog_game_end", Placement::FullScreen);
  _desc = &contentPane()->Child<uitk::TextField>("text_desc");
  picture_ = &contentPane()->Child<uitk::Node>("trophy");
  title_ = &contentPane()->Child<uitk::TextField>("title");
  contentPane()->Child<uitk::Button>("btn_back").OnClick([this] { Close(); });
}

void UIGameEndDialog::Setup(const std::any& result) {
  const int* rank = std::any_cast<int>(&result);
  // An empty payload, or one of another type than int, stops here: no sound plays and the texts
  // stay as they were.
  if (rank == nullptr) return;
  engine::PlaySound(kEndSound);
  _desc->SetText(GameEndText(*rank));
  picture_->look.image = *rank <= 3 ? kTrophy : kBadge;
  // The name this player chose, when it chose one.
  const engine::World* world = engine::World::Current();
  // Without a world, a network manager, a chosen name or a cleaned form of it, the title falls
  // back to the bare text.
  net::NetworkManager* net = world != nullptr ? net::NetworkManager::Find(*world) : nullptr;
  const std::optional<std::string> name = net != nullptr ? net->settings().displayName : std::nullopt;
  const std::optional<std::string> clean = name ? game::CleanPlayerName(*name) : std::nullopt;
  title_->SetText(clean ? "对局结束 · " + *clean : std::string("对局结束"));
}

void UIGameEndDialog::Close() {
  HideIfShown();
  if (game::GameManager* gm = game::GameManager::Instance()) gm->Reset();
  if (UIManager* manager = UIManager::Instance()) manager->OpenView("main_view");
}

}  // namespace skiprock::ui
