/*
 * Drains SDL's event queue into the input state and collects what concerns the window in a
 * PumpResult. Mouse and finger positions are both converted to drawable pixels, so readers see one
 * kind of pointer. Two things persist between calls: whether the window is hidden, and which
 * finger owns which slot.
 */
#include "platform/render/event_pump.h"

#include <SDL.h>

#include <optional>

#include "platform/render/sdl_window.h"

namespace skiprock::render {

namespace {

// Works on key codes, which follow the keyboard layout, not on physical positions. Both Enter keys
// give Return; a key not listed gives nothing and is ignored by the caller.
std::optional<engine::Key> KeyOf(SDL_Keycode code) {
  switch (code) {
    case SDLK_w: return engine::Key::W;
    case SDLK_a: return engine::Key::A;
    case SDLK_s: return engine::Key::S;
    case SDLK_d: return engine::Key::D;
    case SDLK_f: return engine::Key::F;
    case SDLK_UP: return engine::Key::Up;
    case SDLK_DOWN: return engine::Key::Down;
    case SDLK_LEFT: return engine::Key::Left;
    case SDLK_RIGHT: return engine::Key::Right;
    case SDLK_SPACE: return engine::Key::Space;
    case SDLK_ESCAPE: return engine::Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return engine::Key::Return;
    case SDLK_BACKSPACE: return engine::Key::Backspace;
    case SDLK_BACKQUOTE: return engine::Key::Backquote;
    default: return std::nullopt;
  }
}

// Mouse events come in window units. With a pixel scale of 2, a click at (100, 50) lands at (200,
// 100).
engine::Vec2 Scaled(float x, float y, engine::Vec2 scale) { return {x * scale.x, y * scale.y}; }

}  // namespace

PumpResult EventPump::Pump(const SdlWindow& window, engine::InputState& input) {
  (void)input.TakePointerEvents();  // last frame's leftovers
  PumpResult result;
  const engine::Vec2 scale = window.PixelScale();
  const engine::Vec2 size = window.DrawableSize();
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) Apply(event, scale, size, input, result);
  // Copied even when no window event arrived, so a minimised window is reported as hidden on every
  // call until it comes back.
  result.hidden = hidden_;
  return result;
}

void EventPump::Apply(const SDL_Event& event, engine::Vec2 pixelScale, engine::Vec2 drawableSize,
                      engine::InputState& input, PumpResult& result) {
  switch (event.type) {
    case SDL_QUIT: result.quit = true; break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET: result.texturesLost = true; break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) result.quit = true;
      switch (event.window.event) {
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: hidden_ = true; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          hidden_ = false;
          result.exposed = true;
          break;
        default: break;
      }
      result.hidden = hidden_;
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Keys let go while another window has the focus would otherwise stay held.
        for (int k = 0; k < static_cast<int>(engine::Key::Count); ++k) input.SetKey(static_cast<engine::Key>(k), false);
      }
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = event.type == SDL_KEYDOWN;
      // Key repeats are left out, so holding F12 asks for one screenshot. F12 is not in KeyOf and
      // never reaches the input state.
      if (down && event.key.repeat == 0 && event.key.keysym.sym == SDLK_F12) result.screenshot = true;
      if (auto key = KeyOf(event.key.keysym.sym)) input.SetKey(*key, down);
      break;
    }
    case SDL_TEXTINPUT: input.AppendText(event.text.text); break;
    case SDL_MOUSEWHEEL:
      // SDL negates the amount for flipped scrolling; negating it again gives one direction for
      // all devices.
      input.AddWheel(event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.preciseY : event.wheel.preciseY);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      // SDL also makes mouse events out of touches. They are dropped because the finger events
      // below report the same touch, which would otherwise count twice.
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
      // The mouse is pointer 0; fingers take slot + 1, so ids 1 to 10.
      input.PushPointer({0, event.type == SDL_MOUSEBUTTONDOWN ? engine::PointerPhase::Down : engine::PointerPhase::Up,
                         Scaled(static_cast<float>(event.button.x), static_cast<float>(event.button.y), pixelScale)});
      break;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID) break;
      input.PushPointer({0, engine::PointerPhase::Move,
                         Scaled(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y), pixelScale)});
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions come normalised to the window.
      const engine::Vec2 at{event.tfinger.x * drawableSize.x, event.tfinger.y * drawableSize.y};
      // Only a finger going down may claim a slot; motion and lift must find the one already held.
      const int slot = FingerSlot(static_cast<long long>(event.tfinger.fingerId), event.type == SDL_FINGERDOWN);
      if (slot < 0) break;  // more fingers than slots, or a finger we never saw go down
      const engine::PointerPhase phase = event.type == SDL_FINGERDOWN ? engine::PointerPhase::Down
                                         : event.type == SDL_FINGERUP ? engine::PointerPhase::Up
                                                                      : engine::PointerPhase::Move;
      input.PushPointer({slot + 1, phase, at});
      // Freed after the Up event is pushed, so that event still carries the finger's id.
      if (event.type == SDL_FINGERUP) fingerUsed_[static_cast<size_t>(slot)] = false;
      break;
    }
    default: break;
  }
}

// Looks for the finger's own slot first, then takes the lowest free one if allowed. With fingers
// in slots 0 and 1, lifting the first and touching again gives the new finger slot 0, while the
// other keeps slot 1 and its pointer id 2.
int EventPump::FingerSlot(long long fingerId, bool create) {
  for (int i = 0; i < kMaxFingers; ++i) {
    // A lifted finger's id stays in the array, so the used flag must be checked along with it.
    if (fingerUsed_[static_cast<size_t>(i)] && fingers_[static_cast<size_t>(i)] == fingerId) return i;
  }
  if (!create) return -1;
  for (int i = 0; i < kMaxFingers; ++i) {
    if (!fingerUsed_[static_cast<size_t>(i)]) {
      fingerUsed_[static_cast<size_t>(i)] = true;
      fingers_[static_cast<size_t>(i)] = fingerId;
      return i;
    }
  }
  return -1;
}

}  // namespace skiprock::render
