// SDL's events become the world's input: keys, text, and pointer events in drawable
// pixels with the mouse as id 0 and fingers from 1 (reused after a lift); leftovers are dropped.
#include <gtest/gtest.h>

#include "offscreen_canvas.h"
#include "platform/render/event_pump.h"

namespace skiprock::render {
namespace {

using engine::Key;
using engine::PointerPhase;

// Only the type and the keysym's symbol are filled in; scancode, modifiers and repeat stay zero,
// so a key in these tests is recognised by its symbol alone.
SDL_Event KeyEvent(SDL_Keycode key, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = key;
  return e;
}

// SDL gives finger positions as fractions of the window, so x and y here run from 0 to 1 and are
// not pixels.
SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// Events go straight to the pump one at a time, with no window and no SDL queue. The pump, input
// and result last for a whole test, so held keys, finger ids and flags carry over from one Apply
// to the next.
class EventPumpTest : public ::testing::Test {
 protected:
  // The fixed scale of 2 and drawable of 800 by 600 give the expected positions below: a mouse at
  // (100, 50) lands on (200, 100), a finger at (0.5, 0.25) on (400, 150).
  void Apply(const SDL_Event& e) { pump.Apply(e, {2.0f, 2.0f}, {800.0f, 600.0f}, input, result); }
  EventPump pump;
  engine::InputState input;
  PumpResult result;
};

TEST_F(EventPumpTest, KeysSetTheirState) {
  Apply(KeyEvent(SDLK_w, true));
  Apply(KeyEvent(SDLK_LEFT, true));
  EXPECT_TRUE(input.GetKey(Key::W));
  EXPECT_TRUE(input.GetKey(Key::Left));
  Apply(KeyEvent(SDLK_w, false));
  EXPECT_FALSE(input.GetKey(Key::W));
  Apply(KeyEvent(SDLK_F12, true));
  EXPECT_TRUE(result.screenshot);
  // Left was pressed above and gets no key-up, so only the loss of focus can clear it.
  SDL_Event focus{};
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  Apply(focus);
  EXPECT_FALSE(input.GetKey(Key::Left)) << "keys are let go when the window loses the focus";
}

TEST_F(EventPumpTest, AKeyTappedInsideOneFrameIsStillCounted) {
  Apply(KeyEvent(SDLK_ESCAPE, true));
  Apply(KeyEvent(SDLK_ESCAPE, false));
  Apply(KeyEvent(SDLK_BACKSPACE, true));
  Apply(KeyEvent(SDLK_BACKSPACE, false));
  // Both events arrive before anything reads the input, so the held state already says "up"; the
  // press count is what still shows the tap.
  EXPECT_FALSE(input.GetKey(Key::Escape));
  EXPECT_EQ(input.KeyPresses(Key::Escape), 1u);
  EXPECT_EQ(input.TakeText(), "\b") << "Backspace edits the typed text in order";
}

TEST_F(EventPumpTest, AHiddenOrMinimisedWindowIsHiddenUntilItIsShownAgain) {
  const auto window = [&](SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    // Clearing the result before each event means a true `hidden` afterwards was written by this
    // Apply and is not left over from the last one. That is how the focus-loss step shows that the
    // pump itself remembers being minimised.
    result = {};
    Apply(e);
  };
  window(SDL_WINDOWEVENT_MINIMIZED);
  EXPECT_TRUE(result.hidden);
  window(SDL_WINDOWEVENT_FOCUS_LOST);
  EXPECT_TRUE(result.hidden) << "still minimised";
  EXPECT_FALSE(result.exposed);
  window(SDL_WINDOWEVENT_RESTORED);
  EXPECT_FALSE(result.hidden);
  EXPECT_TRUE(result.exposed);
  window(SDL_WINDOWEVENT_HIDDEN);
  EXPECT_TRUE(result.hidden);
  window(SDL_WINDOWEVENT_EXPOSED);
  EXPECT_FALSE(result.hidden);
}

TEST_F(EventPumpTest, TheMouseIsPointerZeroInDrawablePixels) {
  SDL_Event down{};
  down.type = SDL_MOUSEBUTTONDOWN;
  down.button.button = SDL_BUTTON_LEFT;
  down.button.x = 100;
  down.button.y = 50;
  Apply(down);
  // SDL marks mouse events it makes from touches with this id. Without the filter one touch would
  // arrive twice, as a finger and as pointer 0.
  SDL_Event synthetic = down;
  synthetic.button.which = SDL_TOUCH_MOUSEID;
  Apply(synthetic);  // a finger's mouse twin is not a second pointer
  const auto events = input.TakePointerEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, 0);
  EXPECT_EQ(events[0].phase, PointerPhase::Down);
  EXPECT_EQ(events[0].position, (engine::Vec2{200.0f, 100.0f})) << "points times the pixel scale";
}

TEST_F(EventPumpTest, FingersGetSmallIdsThatAreReusedAfterTheyLift) {
  Apply(Finger(SDL_FINGERDOWN, 9001, 0.5f, 0.5f));
  Apply(Finger(SDL_FINGERDOWN, 42, 0.25f, 0.5f));
  Apply(Finger(SDL_FINGERMOTION, 9001, 0.5f, 0.25f));
  Apply(Finger(SDL_FINGERUP, 9001, 0.5f, 0.25f));
  // Finger 9001 held id 1 and 42 still holds 2, so the new finger takes the lowest free id, 1, and
  // not 3.
  Apply(Finger(SDL_FINGERDOWN, 7, 0.0f, 0.0f));
  Apply(Finger(SDL_FINGERMOTION, 555, 0.0f, 0.0f));  // never went down: dropped
  const auto events = input.TakePointerEvents();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].id, 1);
  EXPECT_EQ(events[1].id, 2);
  EXPECT_EQ(events[2].id, 1);
  EXPECT_EQ(events[2].position, (engine::Vec2{400.0f, 150.0f})) << "normalised positions times the drawable size";
  EXPECT_EQ(events[3].phase, PointerPhase::Up);
  EXPECT_EQ(events[4].id, 1) << "the lifted finger's id is free again";
}

TEST_F(EventPumpTest, TextAndQuitArrive) {
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "%s", "玩家");
  Apply(text);
  EXPECT_EQ(input.TakeText(), "玩家");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Apply(quit);
  EXPECT_TRUE(result.quit);
}

// Unlike the tests above, this one goes through Pump and SDL's real event queue, which needs a
// window.
TEST(EventPumpWindow, PointerEventsNobodyTookAreDroppedAtTheNextPump) {
  testing::OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  EventPump pump;
  engine::InputState input;
  // This event at (1, 1) is never taken, so the single event found after the pump has to be the
  // motion to (5, 6).
  input.PushPointer({0, PointerPhase::Move, {1, 1}});
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 5;
  motion.motion.y = 6;
  SDL_PushEvent(&motion);
  pump.Pump(*canvas.window, input);
  const auto events = input.TakePointerEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].position, (engine::Vec2{5.0f, 6.0f}));
}

}  // namespace
}  // namespace skiprock::render
