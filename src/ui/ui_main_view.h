#pragma once
// "main_view": the battle button starts matchmaking; the second button opens the host-or-join
// dialog for a direct game; 设置 (top right) opens the settings.
#include "ui/ui_base.h"

namespace skiprock::ui {

class UIMainView : public UIBase {
 public:
  void OnConstruct() override;
  void OnClickStart();
  /// Opens "dialog_game_start".
  void OnClickDirect();
  /// Opens "dialog_settings" (设置).
  void OnClickSettings();
};

}  // namespace skiprock::ui
