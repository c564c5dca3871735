#pragma once
// The few screen operations the game calls. The screens' manager (ui::UIManager) implements them;
// a headless process (dedicated server, bot, test) runs with HeadlessUI, which records what was asked.
#include <string>
#include <string_view>
#include <vector>

namespace skiprock::game {

class Screens {
 public:
  virtual ~Screens() = default;
  /// The screens of the running world; a silent stand-in when it has none.
  static Screens& Instance();

  virtual void OpenView(std::string_view name) = 0;
  virtual void OpenDialog(std::string_view name, int data) = 0;
  virtual void ShowBattleToast(std::string_view text) = 0;
};

/// Screens of a process without a window: remembers the last view and dialog and every toast.
class HeadlessUI : public Screens {
 public:
  void OpenView(std::string_view name) override;
  void OpenDialog(std::string_view name, int data) override;
  void ShowBattleToast(std::string_view text) override;

  std::string currentView;
  std::string lastDialog;
  int lastDialogData = 0;
  std::vector<std::string> toasts;
};

}  // namespace skiprock::game
