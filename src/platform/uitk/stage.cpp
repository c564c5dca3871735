/*
 * Stacks views, popup windows and an overlay on one canvas scaled to the window, drawing them in
 * that order and picking in reverse. Update feeds pointers, then typed text, then held keys to
 * their targets before it updates the trees, so hooks see this frame's input. Windows are
 * borrowed: Put and Forget keep the list, each window's stage_ and its rectangle's parent in step.
 */
#include "platform/uitk/stage.h"

#include <algorithm>

#include "platform/uitk/popup_window.h"
#include "platform/uitk/text_input.h"

namespace skiprock::uitk {

Stage::Stage() : canvas_(std::make_unique<Node>("stage")), events_([this](engine::Vec2 p) { return Pick(p); }) {
  root_ = canvas_->Add<Node>("views");
  root_->MakeFullScreen();
  overlay_ = canvas_->Add<Node>("overlay");
  overlay_->MakeFullScreen();
  Layout();
}

Stage::~Stage() {
  // Windows may outlive the stage. Clearing stage_ keeps their destructors from calling back into
  // it, and their rectangles must not point at the canvas that goes with it.
  for (PopupWindow* window : windows_) {
    window->stage_ = nullptr;
    window->rect().SetParent(nullptr);
  }
}

void Stage::SetDesignResolution(engine::Vec2 design) {
  design_ = design;
  Layout();
}

void Stage::SetWindowSize(engine::Vec2 pixels) {
  // Written as a negated test so that NaN is refused too; the last good size stays in use.
  if (!(pixels.x > 0.0f && pixels.y > 0.0f)) return;
  window_ = pixels;
  Layout();
}

void Stage::Layout() {
  scale_ = MatchWidthOrHeightScale(window_, design_);
  canvas_->rect().SetCanvas(window_, scale_);
}

void Stage::BuildDrawList(DrawList& out) {
  root_->BuildDrawList(out);
  for (PopupWindow* window : windows_) window->BuildDrawList(out);
  overlay_->BuildDrawList(out);
}

void Stage::Update(float dt, engine::InputState& input) {
  for (const engine::PointerEvent& event : input.TakePointerEvents()) ProcessPointer(event);
  const std::string typed = input.TakeText();
  if (TextInput* input_field = focusedInput(); input_field && !typed.empty()) input_field->Type(typed);
  HandleKeys(input, dt);
  root_->UpdateTree(dt);
  // A window's hook may take it off the stage: walk a copy.
  const std::vector<PopupWindow*> shown = windows_;
  for (PopupWindow* window : shown) {
    // Only the pointer is compared, so a window destroyed by an earlier window's hook is skipped
    // without being touched.
    if (std::find(windows_.begin(), windows_.end(), window) != windows_.end()) window->UpdateTree(dt);
  }
  overlay_->UpdateTree(dt);
}

void Stage::HandleKeys(const engine::InputState& input, float dt) {
  constexpr float kRepeatDelay = 0.45f;
  constexpr float kRepeatEvery = 0.05f;
  // The press itself came with the typed text ('\b'); a held key repeats from here.
  const bool backspace = input.GetKey(engine::Key::Backspace);
  const bool enter = keys_.Take(input, engine::Key::Return) > 0;
  if (TextInput* field = focusedInput()) {
    if (backspace && !backspaceHeld_) {
      backspaceHeldFor_ = 0.0f;
      backspaceRepeatAt_ = kRepeatDelay;
    } else if (backspace) {
      backspaceHeldFor_ += dt;
      // A loop, because one long frame can cover several repeats: a first step of 0.52 s passes
      // the marks at 0.45 and 0.50 and deletes twice.
      while (backspaceHeldFor_ >= backspaceRepeatAt_) {
        field->Backspace();
        backspaceRepeatAt_ += kRepeatEvery;
      }
    }
    if (enter) Focus(nullptr);
  }
  backspaceHeld_ = backspace;
}

void Stage::ProcessPointer(const engine::PointerEvent& event) {
  PointerHandler* target = event.position.IsFinite() ? Pick(event.position) : nullptr;
  // A press anywhere but on the focused input takes the focus away; an input takes it by its click.
  if (event.phase == engine::PointerPhase::Down) {
    if (TextInput* field = focusedInput(); field && target != field) Focus(nullptr);
  }
  events_.Process(event);
  if (event.phase == engine::PointerPhase::Up) {
    if (auto* field = dynamic_cast<TextInput*>(target); field && field->focused()) Focus(field);
  }
}

PointerHandler* Stage::Pick(engine::Vec2 screen) {
  if (PointerHandler* hit = overlay_->Pick(screen)) return hit;
  // The last window in the list is drawn on top, so it is asked first.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (PointerHandler* hit = (*it)->Pick(screen)) return hit;
  }
  return root_->Pick(screen);
}

TextInput* Stage::focusedInput() const {
  // The token is checked before focused_ is dereferenced, as the input may have been destroyed. An
  // input that dropped its own flag counts as unfocused too.
  if (focused_ == nullptr || focusedAlive_.expired() || !focused_->focused()) return nullptr;
  return focused_;
}

void Stage::Focus(TextInput* input) {
  if (TextInput* before = focusedInput(); before && before != input) before->SetFocused(false);
  focused_ = input;
  focusedAlive_ = input ? input->LivenessToken() : std::weak_ptr<void>{};
  if (input != nullptr && !input->focused()) input->SetFocused(true);
}

void Stage::Put(PopupWindow& window) {
  // Taking the window out first prevents a second entry and lets push_back bring it to the top. It
  // also drops the focus of an input inside the window.
  Forget(window);
  windows_.push_back(&window);
  window.stage_ = this;
  window.rect().SetParent(&canvas_->rect());
}

void Stage::Forget(PopupWindow& window) {
  const auto it = std::find(windows_.begin(), windows_.end(), &window);
  if (it == windows_.end()) return;
  // Typing must not reach an input that left the screen with its window.
  for (const Node* node = focusedInput(); node != nullptr; node = node->parent()) {
    if (node == &window) {
      Focus(nullptr);
      break;
    }
  }
  windows_.erase(it);
  window.stage_ = nullptr;
  window.rect().SetParent(nullptr);
}

}  // namespace skiprock::uitk
