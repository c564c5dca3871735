#include "ui/ui_matching_view.h"

#include <cmath>
#include <string>

#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "platform/engine/log.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

float UIMatchingView::timer() const {
  const game::GameManager* gm = game::GameManager::Instance();
  return gm ? gm->MatchTimer() : 0.0f;
}

void UIMatchingView::OnConstruct() {
  text = &Child<uitk::TextField>("desc");
  button = &Child<uitk::Button>("btn_back");
  button->SetVisible(false);
  button->OnClick([this] { ClickBack(); });
}

void UIMatchingView::OnUpdate(float /*dt*/) {
  const float t = timer();
  const bool timedOut = t > static_cast<float>(game::GameConfig::MatchingTimeOut);
  if (timedOut && !timedOut_) engine::Log::Info("ui: matching timed out after {} s", game::GameConfig::MatchingTimeOut);
  timedOut_ = timedOut;
  if (timedOut) {
    text->SetText("匹配超时！");
    button->SetVisible(true);
  } else {
    text->SetText("匹配进行中\n" + std::to_string(static_cast<int>(std::trunc(t))) + "s");
    button->SetVisible(false);
  }
}

void UIMatchingView::ClickBack() {
  if (game::GameManager* gm = game::GameManager::Instance()) {
    // The match manager's own shutdown: a connection given up on purpose is not reported as lost.
    gm->OnGameEnd();
    gm->Reset();
  }
  if (UIManager* manager = UIManager::Instance()) manager->OpenView("main_view");
}

bool UIMatchingView::OnBack() {
  // Escape (or a phone's back) cancels the search at any time, not only once it has timed out.
  ClickBack();
  return true;
}

}  // namespace skiprock::ui
