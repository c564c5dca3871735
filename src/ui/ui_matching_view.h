#pragma once
// "matching": how long the search for a match has taken ("匹配进行中\n{0}s"), and after the time-out
// "匹配超时！" with a back button. The match manager opens the battle view when a match starts.
#include "ui/ui_base.h"

namespace skiprock::uitk {
class Button;
class TextField;
}  // namespace skiprock::uitk

namespace skiprock::ui {

class UIMatchingView : public UIBase {
 public:
  uitk::TextField* text = nullptr;
  uitk::Button* button = nullptr;

  /// The match manager's MatchTimer: seconds since matching began (0 without a match manager).
  float timer() const;

  void OnConstruct() override;
  void OnUpdate(float dt) override;
  /// Networking down, match manager reset, back to "main_view".
  void ClickBack();
  bool OnBack() override;

 private:
  bool timedOut_ = false;
};

}  // namespace skiprock::ui
