#pragma once
// The root of the screens of one world: the canvas that maps the 1920 x 1080 design onto the
// window, the views below, the windows (popups) above them, an overlay above everything (the debug
// console), the one event system, and the keyboard focus of text inputs.
//
// Once per frame Update() takes the window's pointer events and typed text from the input state,
// delivers them, and runs the per-frame hook of every displayed element; the window then asks for
// BuildDrawList().
#include <memory>
#include <vector>

#include "platform/engine/input.h"
#include "platform/uitk/content_scale.h"
#include "platform/uitk/event_system.h"
#include "platform/uitk/node.h"
#include "platform/uitk/ui_layer.h"

namespace skiprock::uitk {

class TextInput;
class PopupWindow;

class Stage : public UiLayer {
 public:
  Stage();
  ~Stage() override;
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  /// The views' layer: the whole window.
  Node& root() { return *root_; }
  /// Above the windows.
  Node& overlay() { return *overlay_; }

  /// Match width or height against this design size (1920 x 1080 unless set).
  void SetDesignResolution(engine::Vec2 design);
  void SetWindowSize(engine::Vec2 pixels) override;
  engine::Vec2 windowSize() const { return window_; }
  float scale() const { return scale_; }

  void BuildDrawList(DrawList& out) override;

  /// Delivers the frame's pointer events and typed text, then runs the per-frame hooks.
  void Update(float dt, engine::InputState& input);
  /// One pointer event through the event system (what Update does for each).
  void ProcessPointer(const engine::PointerEvent& event);
  /// The topmost pointer target under a window point: overlay, then windows, then views.
  PointerHandler* Pick(engine::Vec2 screen);
  EventSystem& events() { return events_; }

  const std::vector<PopupWindow*>& windows() const { return windows_; }
  TextInput* focusedInput() const;

 private:
  friend class PopupWindow;
  /// Puts a window on top (moving it there if it is already shown).
  void Put(PopupWindow& window);
  void Forget(PopupWindow& window);
  void Layout();
  void Focus(TextInput* input);
  void HandleKeys(const engine::InputState& input, float dt);

  std::unique_ptr<Node> canvas_;
  Node* root_ = nullptr;
  Node* overlay_ = nullptr;
  std::vector<PopupWindow*> windows_;
  EventSystem events_;
  engine::Vec2 design_ = kDesignResolution;
  engine::Vec2 window_{kDesignResolution};
  float scale_ = 1.0f;
  TextInput* focused_ = nullptr;
  std::weak_ptr<void> focusedAlive_;
  bool backspaceHeld_ = false;
  /// Seconds Backspace has been held; a held key repeats, as keyboards do.
  float backspaceHeldFor_ = 0.0f;
  float backspaceRepeatAt_ = 0.0f;
  engine::KeyPressReader keys_;
};

}  // namespace skiprock::uitk
