#pragma once
// A popup above the views: a content pane over a dim backdrop that keeps pointers from the screens
// below. Showing fades it in and slides the pane up a little; hiding plays the same backwards and
// takes it off the stage at the end. A window is "showing" from Show() until its hide animation has
// finished; it is owned by whoever made it, never by the stage.
#include <memory>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class Stage;

class PopupWindow : public Node {
 public:
  PopupWindow();
  ~PopupWindow() override;

  Node* contentPane() const { return contentPane_; }
  /// Replaces the content pane (the window takes it as its child).
  void SetContentPane(std::unique_ptr<Node> pane);

  /// On the stage (its hide animation may be playing).
  bool isShowing() const { return stage_ != nullptr; }
  bool isHiding() const { return phase_ == Phase::Hiding; }
  /// Puts the window on top of the stage; the first show runs OnInit first. Showing a window
  /// that is already on the stage brings it to the top and cancels a hide in progress.
  void Show(Stage& stage);
  /// Plays the hide animation, then leaves the stage; nothing when not showing or already hiding.
  void Hide();
  /// Leaves the stage at once.
  void HideImmediately();

  /// Length of the show and hide animations.
  float animationSeconds = 0.18f;

  void OnUpdate(float dt) override;

 protected:
  /// Runs once, on the first show, before the window appears: build the content pane here.
  virtual void OnInit() {}
  virtual void OnShown() {}
  virtual void OnHide() {}

 private:
  friend class Stage;
  enum class Phase { Idle, Showing, Hiding };
  void ApplyAnimation();

  Node* contentPane_ = nullptr;
  Stage* stage_ = nullptr;
  bool initialised_ = false;
  Phase phase_ = Phase::Idle;
  float progress_ = 0.0f;  ///< 0 hidden .. 1 fully shown
  engine::Vec2 panePosition_{};
};

}  // namespace skiprock::uitk
