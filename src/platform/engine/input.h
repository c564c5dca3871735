#pragma once
// Key and input-axis state, written by the window (or a test, or a bot) and read by the game.
#include <array>
#include <map>
#include <string>

namespace skiprock::engine {

enum class Key { W, A, S, D, Up, Down, Left, Right, Space, Escape, Return, Count };

class InputState {
 public:
  void SetKey(Key key, bool held) { keys_[static_cast<size_t>(key)] = held; }
  bool GetKey(Key key) const { return keys_[static_cast<size_t>(key)]; }
  void SetAxis(const std::string& name, float value) { axes_[name] = value; }
  float GetAxis(const std::string& name) const {
    auto it = axes_.find(name);
    return it == axes_.end() ? 0.0f : it->second;
  }
  void Clear() {
    keys_.fill(false);
    axes_.clear();
  }

 private:
  std::array<bool, static_cast<size_t>(Key::Count)> keys_{};
  std::map<std::string, float, std::less<>> axes_;
};

}  // namespace skiprock::engine
