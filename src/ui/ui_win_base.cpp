/*
 * Builds a dialog's content pane from the configured package and places it.
 */
#include "ui/ui_win_base.h"

#include "game/rules/config.h"
#include "platform/uitk/library.h"

namespace skiprock::ui {

void UIWinBase::BuildContentPane(std::string_view component, Placement placement) {
  std::unique_ptr<uitk::Node> pane;
  if (const uitk::Library* lib = library()) pane = lib->CreateObject(game::Config::Get().ViewPackageName, component);
  // Covers both a null library and a failed creation, so the placement calls below have a node to
  // work on.
  if (!pane) pane = std::make_unique<uitk::Node>(std::string(component));
  if (placement == Placement::FullScreen) {
    pane->MakeFullScreen();
  } else {
    pane->Center();
  }
  SetContentPane(std::move(pane));
}

}  // namespace skiprock::ui
