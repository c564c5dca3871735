/*
 * Feeds pointer events into an EventSystem and compares the log of calls that the targets receive.
 * A hit test function supplied by the fixture names the target under a position. A press ties the
 * pointer to that target, which then gets drag and up wherever the pointer goes, while enter and
 * exit follow what lies under it. The targets share one log, so the order of calls between two
 * targets is checked as well.
 */
#include "platform/uitk/event_system.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/uitk/rect.h"

namespace skiprock::uitk {
namespace {

using engine::PointerEvent;
using engine::PointerPhase;
using engine::Vec2;

// Records what it receives as "<name>:<event>:<pointer id>".
struct Recorder : PointerHandler {
  Recorder(std::string n, Rect r, std::vector<std::string>* l) : name(std::move(n)), rect(r), log(l) {}
  void Note(const char* what, const PointerEventData& e) {
    log->push_back(name + ":" + what + ":" + std::to_string(e.pointerId));
  }
  void OnPointerDown(const PointerEventData& e) override { Note("down", e); }
  void OnDrag(const PointerEventData& e) override { Note("drag", e); }
  void OnPointerUp(const PointerEventData& e) override { Note("up", e); }
  void OnPointerClick(const PointerEventData& e) override { Note("click", e); }
  void OnPointerEnter(const PointerEventData& e) override { Note("enter", e); }
  void OnPointerExit(const PointerEventData& e) override { Note("exit", e); }
  std::string name;
  Rect rect;
  std::vector<std::string>* log;
};

// A stick covering the lower half, and a button drawn above it in its corner.
struct Screen : ::testing::Test {
  std::vector<std::string> log;
  std::unique_ptr<Recorder> stick = std::make_unique<Recorder>("stick", Rect{0, 50, 100, 50}, &log);
  std::unique_ptr<Recorder> button = std::make_unique<Recorder>("button", Rect{80, 80, 20, 20}, &log);
  // The function looks at the owning pointers on each call, so a recorder that a test has reset is
  // no longer found. The button lies inside the stick's rectangle, so a point such as (90, 90) is
  // in both and the order of these checks decides.
  EventSystem events{[this](Vec2 p) -> PointerHandler* {
    if (button && button->rect.Contains(p)) return button.get();  // topmost first
    if (stick && stick->rect.Contains(p)) return stick.get();
    return nullptr;
  }};
  void Send(int id, PointerPhase phase, Vec2 p) { events.Process(PointerEvent{id, phase, p}); }
};

TEST_F(Screen, TopmostTargetWinsAndKeepsThePointerUntilUp) {
  Send(1, PointerPhase::Down, {90, 90});
  Send(1, PointerPhase::Move, {10, 60});  // dragged over the stick: still the button's
  Send(1, PointerPhase::Up, {10, 60});
  // Exit and enter come before the drag of the same move. The release is over the stick, so no
  // click follows.
  EXPECT_EQ(log, (std::vector<std::string>{"button:enter:1", "button:down:1", "button:exit:1", "stick:enter:1",
                                           "button:drag:1", "button:up:1", "stick:exit:1"}));
}

TEST_F(Screen, ClickNeedsDownAndUpOnTheSameTarget) {
  Send(0, PointerPhase::Down, {85, 85});
  Send(0, PointerPhase::Up, {86, 86});
  // Pressed on the stick and released on the button: neither gets a click.
  Send(0, PointerPhase::Down, {10, 60});
  Send(0, PointerPhase::Up, {90, 90});
  std::vector<std::string> clicks;
  for (const auto& line : log) {
    if (line.find(":click:") != std::string::npos) clicks.push_back(line);
  }
  EXPECT_EQ(clicks, (std::vector<std::string>{"button:click:0"}));
}

TEST_F(Screen, EachFingerIsItsOwnPointer) {
  Send(1, PointerPhase::Down, {10, 60});
  Send(2, PointerPhase::Down, {90, 90});
  Send(1, PointerPhase::Move, {20, 70});
  Send(2, PointerPhase::Up, {90, 90});
  Send(1, PointerPhase::Up, {20, 70});
  EXPECT_EQ(log, (std::vector<std::string>{"stick:enter:1", "stick:down:1", "button:enter:2", "button:down:2",
                                           "stick:drag:1", "button:up:2", "button:click:2", "button:exit:2",
                                           "stick:up:1", "stick:click:1", "stick:exit:1"}));
}

TEST_F(Screen, ATargetDestroyedWhileHeldIsNeverCalledAgain) {
  Send(1, PointerPhase::Down, {10, 60});
  // Destroys the handler while pointer 1 still holds it; the event system must have let go of it,
  // or the next move would call a dead object.
  stick.reset();
  Send(1, PointerPhase::Move, {20, 70});
  Send(1, PointerPhase::Up, {20, 70});
  EXPECT_EQ(log, (std::vector<std::string>{"stick:enter:1", "stick:down:1"}));
  EXPECT_EQ(events.Captured(1), nullptr);
  EXPECT_EQ(events.PressedCount(), 0u);
}

TEST_F(Screen, PressOnNothingCapturesNothingAndNonFinitePositionsAreDropped) {
  // This point is above both rectangles. The later move onto the stick hovers it without pressing
  // it, so the release brings an exit but no up or click.
  Send(1, PointerPhase::Down, {50, 10});
  Send(1, PointerPhase::Move, {10, 60});
  Send(1, PointerPhase::Up, {10, 60});
  Send(3, PointerPhase::Down, {std::numeric_limits<float>::quiet_NaN(), 0});
  EXPECT_EQ(log, (std::vector<std::string>{"stick:enter:1", "stick:exit:1"}));
}

}  // namespace
}  // namespace skiprock::uitk
