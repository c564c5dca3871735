#pragma once
// Key, input-axis and pointer state, written by the window (or a test, or a bot) and read by the game
// and the screens.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::engine {

enum class Key { W, A, S, D, Up, Down, Left, Right, Space, Escape, Return, Backspace, Backquote, Count };

enum class PointerPhase { Down, Move, Up };

/// One pointer sample from the window: the mouse (id 0) or a finger (ids from 1, reused after the
/// finger lifts). Positions are window pixels, origin at the top-left corner, y growing downward.
/// The mouse reports Move also while no button is held (hover); a finger only between Down and Up.
struct PointerEvent {
  int id = 0;
  PointerPhase phase = PointerPhase::Move;
  Vec2 position{};
};

class InputState {
 public:
  void SetKey(Key key, bool held) { keys_[static_cast<size_t>(key)] = held; }
  bool GetKey(Key key) const { return keys_[static_cast<size_t>(key)]; }
  /// Sets an axis to one value, both as read raw and as smoothed (a stick, a test, a bot).
  void SetAxis(const std::string& name, float value) { axes_[name] = {value, value}; }
  /// Sets what an axis reads without the engine's smoothing and with it (the key-driven axes).
  void SetAxis(const std::string& name, float raw, float smoothed) { axes_[name] = {raw, smoothed}; }
  /// The smoothed reading; 0 for an axis nobody set.
  float GetAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second.smoothed;
  }
  /// The reading without smoothing; 0 for an axis nobody set.
  float GetAxisRaw(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second.raw;
  }

  /// Pointer samples in arrival order, queued by the window and taken once per frame by the UI's
  /// event system.
  void PushPointer(const PointerEvent& event) { pointers_.push_back(event); }
  std::vector<PointerEvent> TakePointerEvents() {
    std::vector<PointerEvent> taken;
    taken.swap(pointers_);
    return taken;
  }
  const std::vector<PointerEvent>& pendingPointerEvents() const { return pointers_; }

  /// Text typed since the screens last took it (UTF-8), for text inputs.
  void AppendText(const std::string& utf8) { text_ += utf8; }
  std::string TakeText() {
    std::string taken;
    taken.swap(text_);
    return taken;
  }

  void Clear() {
    keys_.fill(false);
    axes_.clear();
    pointers_.clear();
    text_.clear();
  }

 private:
  std::array<bool, static_cast<size_t>(Key::Count)> keys_{};
  struct AxisReading {
    float raw = 0.0f;
    float smoothed = 0.0f;
  };
  std::map<std::string, AxisReading, std::less<>> axes_;
  std::vector<PointerEvent> pointers_;
  std::string text_;
};

}  // namespace skiprock::engine
