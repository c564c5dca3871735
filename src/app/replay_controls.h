#pragma once
// The replay's controls along the bottom of the window: pause, ten seconds back and on, slower
// and faster, the clock, the seek bar (drag it anywhere along) and the camera's following. They
// take the pointer presses that land on them; every other press stays for the screens below.
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>

#include "platform/engine/input.h"
#include "platform/engine/math.h"

namespace skiprock::render {
class TextCache;
}

namespace skiprock::app {

/// What the controls show.
struct ReplayShown {
  float position = 0.0f;
  float duration = 0.0f;
  float speed = 1.0f;
  bool paused = false;
  bool following = true;
};

/// What the presses on the controls asked for since the last Take.
struct ReplayAsked {
  bool togglePause = false;
  bool back = false;
  bool forward = false;
  bool slower = false;
  bool faster = false;
  bool toggleFollowing = false;
  /// Where along the seek bar (0..1) it was pressed or dragged to, last.
  std::optional<float> seekTo;
  /// The seek bar is held down (playback waits meanwhile).
  bool dragging = false;
};

/// "m:ss" of whole seconds.
std::string ReplayClock(float seconds);

class ReplayControls {
 public:
  enum class Button { Pause, Back, Forward, Slower, Faster, Follow, Count };

  /// Lays the controls out for a window of `size` drawable pixels.
  void Place(engine::Vec2 size);
  void Draw(SDL_Renderer* renderer, render::TextCache* text, const ReplayShown& shown) const;
  /// Takes the pointer events that belong to the controls out of `input`.
  ReplayAsked Take(engine::InputState& input);

  /// The bar's height in pixels (the screens above it keep their places).
  float height() const { return panel_.h; }
  SDL_FRect ButtonRect(Button button) const { return buttons_[static_cast<size_t>(button)]; }
  SDL_FRect track() const { return track_; }

 private:
  bool OnBar(engine::Vec2 p) const;
  float FractionAt(float x) const;

  SDL_FRect panel_{};
  SDL_FRect track_{};
  SDL_FRect clock_{};
  SDL_FRect speed_{};
  SDL_FRect buttons_[static_cast<size_t>(Button::Count)]{};
  float textPx_ = 16.0f;
  /// The pointers that went down on the controls, and the one dragging the seek bar (-1: none).
  std::vector<int> held_;
  int seeking_ = -1;
};

}  // namespace skiprock::app
