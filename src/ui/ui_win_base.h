#pragma once
// Base of every dialog: a window whose content pane is a package component, built on its first show.
#include <any>
#include <string_view>

#include "platform/uitk/popup_window.h"

namespace skiprock::ui {

class UIWinBase : public uitk::PopupWindow {
 public:
  /// Runs after every show.
  virtual void Setup(const std::any& /*data*/) {}
  /// What Escape does while this dialog is the topmost one; the default closes it.
  virtual void OnBack() { Hide(); }

 protected:
  enum class Placement { FullScreen, Centred };
  /// Makes the content pane from the package component `component` of the game's package. A
  /// missing component gives an empty pane (reported by the package library), so the dialog
  /// still opens and closes.
  void BuildContentPane(std::string_view component, Placement placement);
  /// Hides with the animation, only when shown.
  void HideIfShown() {
    if (isShowing()) Hide();
  }
};

}  // namespace skiprock::ui
