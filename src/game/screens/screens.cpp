#include "game/screens/screens.h"

#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace skiprock::game {

Screens& Screens::Instance() {
  if (engine::World* w = engine::World::Current()) {
    if (Screens* ui = w->Singleton<Screens>()) return *ui;
  }
  static HeadlessUI silent;
  return silent;
}

void HeadlessUI::OpenView(std::string_view name) { currentView = name; }

void HeadlessUI::OpenDialog(std::string_view name, int data) {
  lastDialog = name;
  lastDialogData = data;
}

void HeadlessUI::ShowBattleToast(std::string_view text) { toasts.emplace_back(text); }

}  // namespace skiprock::game
