/*
 * Shows one card over all screens that mirrors the state of the client's connection. Each frame
 * OnUpdate reads the phase and the failure count from the networking layer and passes the matching
 * texts to Show, which is the one place that sets what is visible. A connecting, reconnecting or
 * connected phase decides the card directly; a failure is noticed by its count rising above the
 * last one seen, and its card then stays until the player goes back or a new attempt begins.
 */
#include "ui/connection_overlay.h"

#include <cmath>

#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {

namespace {
using Phase = net::NetworkManager::ClientPhase;
}

// The card is created first, so a missing one leaves the stage untouched. The stage takes
// ownership of the overlay; the returned pointer only refers to it.
ConnectionOverlay* ConnectionOverlay::Install(UIManager& screens) {
  std::unique_ptr<uitk::Node> card = screens.library().CreateObject("Skiprock", "dialog_confirm");
  if (!card) return nullptr;
  auto overlay = std::make_unique<ConnectionOverlay>(screens, std::move(card));
  ConnectionOverlay* raw = overlay.get();
  screens.stage().overlay().AddChild(std::move(overlay));
  return raw;
}

ConnectionOverlay::ConnectionOverlay(UIManager& screens, std::unique_ptr<uitk::Node> card)
    : uitk::Node("connection_overlay"), screens_(screens) {
  // The whole screen, dimmed, taking every pointer while it shows; nothing at all otherwise.
  rect().anchorMin = {0.0f, 0.0f};
  rect().anchorMax = {1.0f, 1.0f};
  SetSize({0.0f, 0.0f});
  look.color = engine::Color{0.05f, 0.04f, 0.10f, 0.55f};
  card_ = AddChild(std::move(card));
  // Each lookup may find nothing, which is why every later use of these four tests for null.
  title_ = card_->FindChildAs<uitk::TextField>("title");
  detail_ = card_->FindChildAs<uitk::TextField>("desc");
  cancel_ = card_->FindChildAs<uitk::Button>("btn_cancel");
  confirm_ = card_->FindChildAs<uitk::Button>("btn_confirm");
  // One button, in the middle of the card.
  for (uitk::Button* b : {cancel_, confirm_}) {
    if (b != nullptr) b->SetPosition({0.0f, b->rect().anchoredPosition.y});
  }
  if (cancel_ != nullptr) cancel_->OnClick([this] { Cancel(); });
  if (confirm_ != nullptr) confirm_->OnClick([this] { Back(); });
  // Brings the card's visibility in line with the initial state; since `shown_` is already
  // Nothing, no log line is written.
  Show(Shown::Nothing, "", "", "");
}

std::string ConnectionOverlay::title() const { return title_ ? title_->text() : ""; }
std::string ConnectionOverlay::detail() const { return detail_ ? detail_->text() : ""; }

// Show makes at most one of the two visible, so the order of the tests does not matter.
uitk::Button* ConnectionOverlay::button() const {
  if (cancel_ != nullptr && cancel_->visible()) return cancel_;
  if (confirm_ != nullptr && confirm_->visible()) return confirm_;
  return nullptr;
}

std::string ConnectionOverlay::ReasonText(const std::string& failure) {
  if (failure == "no answer") return "服务器没有应答";
  if (failure == "server full") return "服务器已满";
  if (failure == "the connection to the server was lost") return "与服务器的连接已断开";
  // Matched by prefix, because the rest of the message may vary; the full text is kept in brackets
  // below the advice.
  if (failure.starts_with("protocol version mismatch")) return "版本不一致，请更新游戏\n(" + failure + ")";
  return "服务器拒绝了连接：\n" + failure;
}

void ConnectionOverlay::OnUpdate(float /*dt*/) {
  const net::NetworkManager* net = net::NetworkManager::Find(screens_.world());
  // Without a networking layer the phase counts as Idle, so `net` is never null in the branches
  // for the other phases.
  const Phase phase = net ? net->clientPhase() : Phase::Idle;
  const uint64_t failures = net ? net->FailureCount() : 0;
  // A count below the one seen would hide new failures: with 2 seen and a new layer at 0, its
  // first failure (1) would not exceed 2. Lowering the mark to 0 lets it show.
  if (failures < failuresSeen_) failuresSeen_ = failures;  // another layer than the one seen before
  // A failure shows once, and only when no newer attempt has begun since.
  if (phase != Phase::Idle) failuresSeen_ = failures;
  if (phase == Phase::Connecting) {
    Show(Shown::Connecting, "连接中…", "", "取消");
  } else if (phase == Phase::Reconnecting) {
    // Rounded up, so 0.3 seconds left still reads as 1.
    const auto left = static_cast<int>(std::ceil(net->ReconnectSecondsLeft()));
    Show(Shown::Reconnecting, "连接中断，正在重连…", "剩余 " + std::to_string(left) + " 秒", "取消");
  } else if (phase == Phase::Connected) {
    Show(Shown::Nothing, "", "", "");
  } else if (failures > failuresSeen_) {
    // Marked as seen before showing, so the next idle frame falls through to the last test, which
    // leaves the failure card in place.
    failuresSeen_ = failures;
    screens_.world().log().Info("ui: connection failed: {}", net->LastFailure());
    Show(Shown::Failed, "连接失败", ReasonText(net->LastFailure()), "返回");
  } else if (shown_ != Shown::Failed) {
    Show(Shown::Nothing, "", "", "");
  }
}

void ConnectionOverlay::Show(Shown what, const std::string& title, const std::string& detail,
                             const std::string& button) {
  // OnUpdate calls this every frame, so only a change of state is logged.
  if (what != shown_ && what != Shown::Nothing) screens_.world().log().Info("ui: connection overlay {}", title);
  shown_ = what;
  // The root stays displayed (so that it hears every frame) but paints and blocks only with a card.
  look.color.a = what == Shown::Nothing ? 0.0f : 0.55f;
  blocksPointer = what != Shown::Nothing;
  card_->SetVisible(what != Shown::Nothing);
  if (title_ != nullptr) title_->SetText(title);
  if (detail_ != nullptr) detail_->SetText(detail);
  if (cancel_ != nullptr) {
    cancel_->SetVisible(what == Shown::Connecting || what == Shown::Reconnecting);
    cancel_->SetTitle(button);
  }
  if (confirm_ != nullptr) {
    confirm_->SetVisible(what == Shown::Failed);
    confirm_->SetTitle(button);
  }
}

void ConnectionOverlay::Cancel() {
  if (net::NetworkManager* net = net::NetworkManager::Find(screens_.world()); net && net->IsListening()) {
    screens_.world().log().Info("ui: connecting cancelled");
    net->Shutdown();  // the match manager hears of it and goes back to the main view
  }
  // Hides the card at once, without waiting for the next frame to read the new phase.
  Show(Shown::Nothing, "", "", "");
}

void ConnectionOverlay::Back() {
  // Leaves the Failed state; the failure is already counted as seen, so the next idle frame does
  // not bring the card back.
  Show(Shown::Nothing, "", "", "");
  screens_.OpenView("main_view");
}

}  // namespace skiprock::ui
