/*
 * Drives a popup between hidden and shown with one progress value, which sets both the fade and
 * the pane's offset, and a phase that says which way it runs. While animationSeconds is above
 * zero, Show and Hide set the direction and OnUpdate moves the progress; when a hide reaches zero,
 * the stage forgets the window, which clears stage_.
 */
#include "platform/uitk/popup_window.h"

#include <algorithm>

#include "platform/uitk/stage.h"

namespace skiprock::uitk {

namespace {
/// Design units the pane rises while it appears.
constexpr float kSlide = 40.0f;
}  // namespace

PopupWindow::PopupWindow() {
  MakeFullScreen();
  look.color = engine::Color{0.02f, 0.04f, 0.10f, 0.55f};
  blocksPointer = true;
}

PopupWindow::~PopupWindow() {
  if (stage_ != nullptr) stage_->Forget(*this);
}

void PopupWindow::SetContentPane(std::unique_ptr<Node> pane) {
  if (contentPane_ != nullptr) RemoveChild(contentPane_);
  contentPane_ = pane ? AddChild(std::move(pane)) : nullptr;
  if (contentPane_ != nullptr) panePosition_ = contentPane_->rect().anchoredPosition;
}

void PopupWindow::Show(Stage& stage) {
  if (!initialised_) {
    initialised_ = true;
    OnInit();
    // OnInit may move the pane after handing it over, so its resting place is read again before
    // the animation offsets it.
    if (contentPane_ != nullptr) panePosition_ = contentPane_->rect().anchoredPosition;
  }
  // Read before Put, which sets stage_. A window caught hiding counts as not showing, so it turns
  // back from its current progress and OnShown runs again.
  const bool wasShowing = isShowing() && phase_ != Phase::Hiding;
  stage.Put(*this);
  if (!wasShowing) {
    phase_ = animationSeconds > 0.0f ? Phase::Showing : Phase::Idle;
    if (phase_ == Phase::Idle) progress_ = 1.0f;
    ApplyAnimation();
    OnShown();
  }
}

void PopupWindow::Hide() {
  if (!isShowing() || phase_ == Phase::Hiding) return;
  if (animationSeconds <= 0.0f) {
    HideImmediately();
    return;
  }
  phase_ = Phase::Hiding;
  OnHide();
}

void PopupWindow::HideImmediately() {
  if (!isShowing()) return;
  if (phase_ != Phase::Hiding) OnHide();
  phase_ = Phase::Idle;
  progress_ = 0.0f;
  ApplyAnimation();
  stage_->Forget(*this);
}

void PopupWindow::OnUpdate(float dt) {
  if (phase_ == Phase::Idle || animationSeconds <= 0.0f) return;
  const float step = dt / animationSeconds;
  if (phase_ == Phase::Showing) {
    progress_ = std::min(1.0f, progress_ + step);
    if (progress_ >= 1.0f) phase_ = Phase::Idle;
    ApplyAnimation();
  } else {
    progress_ = std::max(0.0f, progress_ - step);
    ApplyAnimation();
    if (progress_ <= 0.0f) {
      phase_ = Phase::Idle;
      stage_->Forget(*this);
    }
  }
}

void PopupWindow::ApplyAnimation() {
  // Ease out: fast at first, settling at the end.
  const float eased = 1.0f - (1.0f - progress_) * (1.0f - progress_);
  // At progress 0.5 eased is 0.75, so the pane sits 10 units below its resting place.
  alpha = eased;
  if (contentPane_ != nullptr) {
    contentPane_->rect().anchoredPosition = {panePosition_.x, panePosition_.y + (1.0f - eased) * kSlide};
  }
}

}  // namespace skiprock::uitk
