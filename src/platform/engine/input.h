#pragma once
// Key, input-axis and pointer state, written by the window (or a test, or a bot) and read by the game
// and the screens.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::engine {

enum class Key { W, A, S, D, F, Up, Down, Left, Right, Space, Escape, Return, Backspace, Backquote, Count };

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
  /// A key going down is counted, so a press and release that fall between two reads is still
  /// seen (see KeyPressReader). Backspace also goes into the typed text as '\b', so typing and
  /// deleting inside one frame keep their order.
  void SetKey(Key key, bool held) {
    KeySlot& slot = keys_[static_cast<size_t>(key)];
    if (held && !slot.held) {
      ++slot.presses;
      if (key == Key::Backspace) text_ += '\b';
    }
    slot.held = held;
  }
  bool GetKey(Key key) const { return keys_[static_cast<size_t>(key)].held; }
  /// How often `key` went down since this state was made (wraps; readers compare, never order).
  uint32_t KeyPresses(Key key) const { return keys_[static_cast<size_t>(key)].presses; }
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

  /// Mouse-wheel notches turned since the last take (away from the user is positive).
  void AddWheel(float notches) { wheel_ += notches; }
  float TakeWheel() {
    const float taken = wheel_;
    wheel_ = 0.0f;
    return taken;
  }

  /// Text typed since the screens last took it (UTF-8, with '\b' for each Backspace press), for
  /// text inputs.
  void AppendText(const std::string& utf8) { text_ += utf8; }
  std::string TakeText() {
    std::string taken;
    taken.swap(text_);
    return taken;
  }

  /// Lets go of every key (the press counts stay, so no reader sees a press twice).
  void Clear() {
    for (KeySlot& slot : keys_) slot.held = false;
    axes_.clear();
    pointers_.clear();
    text_.clear();
    wheel_ = 0.0f;
  }

 private:
  struct KeySlot {
    bool held = false;
    uint32_t presses = 0;
  };
  float wheel_ = 0.0f;
  std::array<KeySlot, static_cast<size_t>(Key::Count)> keys_{};
  struct AxisReading {
    float raw = 0.0f;
    float smoothed = 0.0f;
  };
  std::map<std::string, AxisReading, std::less<>> axes_;
  std::vector<PointerEvent> pointers_;
  std::string text_;
};

/// One reader's view of the key presses: each press is reported to it once, however short it was
/// and however many frames pass between two reads.
class KeyPressReader {
 public:
  /// Presses of `key` since this reader last asked about it.
  uint32_t Take(const InputState& input, Key key) {
    uint32_t& seen = seen_[static_cast<size_t>(key)];
    const uint32_t now = input.KeyPresses(key);
    const uint32_t fresh = now - seen;
    seen = now;
    return fresh;
  }
  /// Held now, or pressed since this reader last asked: a tap shorter than a frame counts as held
  /// for the one read that follows it.
  bool HeldOrTapped(const InputState& input, Key key) {
    const bool tapped = Take(input, key) > 0;
    return tapped || input.GetKey(key);
  }

 private:
  std::array<uint32_t, static_cast<size_t>(Key::Count)> seen_{};
};

}  // namespace skiprock::engine
