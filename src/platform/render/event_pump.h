#pragma once
// Turns SDL's events into the world's input state: held keys, the "Horizontal" and "Vertical" axes
// (W/A/S/D and the arrows), typed text, and one pointer event per mouse or finger sample in drawable
// pixels. Pointer events that nobody took during the previous frame are dropped first, so they
// never pile up.
#include <array>

#include "platform/engine/input.h"
#include "platform/engine/math.h"

union SDL_Event;

namespace skiprock::render {

class SdlWindow;

struct PumpResult {
  bool quit = false;          ///< the window was closed (or the system asked the program to quit)
  bool screenshot = false;    ///< F12 went down this frame
  bool texturesLost = false;  ///< the renderer dropped the contents of its drawable textures
  bool exposed = false;       ///< the window was shown, restored, resized or uncovered: draw it again
  bool hidden = false;        ///< the window is hidden or minimised now (nothing of it can be seen)
};

class EventPump {
 public:
  /// Reads every pending event of the window.
  PumpResult Pump(const SdlWindow& window, engine::InputState& input);
  /// Applies one event (public so tests can feed synthetic events).
  void Apply(const SDL_Event& event, engine::Vec2 pixelScale, engine::Vec2 drawableSize, engine::InputState& input,
             PumpResult& result);

 private:
  static constexpr int kMaxFingers = 10;
  int FingerSlot(long long fingerId, bool create);

  /// The SDL finger behind pointer id i + 1, while that slot is used (ids are reused after a lift).
  std::array<long long, kMaxFingers> fingers_{};
  std::array<bool, kMaxFingers> fingerUsed_{};
  bool hidden_ = false;
};

}  // namespace skiprock::render
