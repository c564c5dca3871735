#pragma once
// A 1280 x 720 window showing the 1920 x 1080 design, a real event system whose picker hits
// layout rectangles (topmost first), and a world to run the controls' frames in: fingers and the
// mouse reach the controls the way they do on a device.
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/world.h"
#include "platform/uitk/event_system.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::touch::testing {

class TouchScreen {
  // The layout and the picker's list outlive the world, so no control is torn down after them.
  std::deque<uitk::RectTransform> rects_;  // stable addresses
  std::deque<std::pair<uitk::RectTransform*, uitk::PointerHandler*>> hits_;

 public:
  static constexpr float kFrame = 0.02f;
  /// Window pixels per design unit at 1280 x 720.
  static constexpr float kScale = 1280.0f / 1920.0f;

  TouchScreen() { canvas.SetCanvas({1280, 720}, kScale); }
  TouchScreen(const TouchScreen&) = delete;
  TouchScreen& operator=(const TouchScreen&) = delete;

  /// A rectangle under `parent` (the canvas when null): pinned at `anchor` (0..1 of the parent,
  /// y down), its pivot at its centre unless given, `size` design units.
  uitk::RectTransform& Rect(engine::Vec2 anchor, engine::Vec2 size, uitk::RectTransform* parent = nullptr,
                            engine::Vec2 pivot = {0.5f, 0.5f});

  /// Makes `handler` hit on `rect`, above everything hit so far.
  void Hit(uitk::RectTransform& rect, uitk::PointerHandler& handler) { hits_.emplace_front(&rect, &handler); }

  /// A scene object with one control of type T on `rect`, filled in by `setup` before it wakes.
  template <class T>
  T& Control(const std::string& name, uitk::RectTransform& rect, const std::function<void(T&)>& setup = {}) {
    T* made = nullptr;
    world.BuildObject(name, [&](engine::GameObject& object) {
      made = object.AddComponent<T>();
      made->SetRectTransform(&rect);
      if (setup) setup(*made);
    });
    Hit(rect, *made);
    return *made;
  }

  /// The window pixel of a y-up point of `rect`'s local space (design units from its pivot).
  engine::Vec2 At(const uitk::RectTransform& rect, engine::Vec2 localYUp) const;

  void Down(int pointer, engine::Vec2 screen) { Send(pointer, engine::PointerPhase::Down, screen); }
  void Move(int pointer, engine::Vec2 screen) { Send(pointer, engine::PointerPhase::Move, screen); }
  void Up(int pointer, engine::Vec2 screen) { Send(pointer, engine::PointerPhase::Up, screen); }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) world.Step(kFrame);
  }

  uitk::RectTransform canvas;
  uitk::EventSystem events{[this](engine::Vec2 p) { return Pick(p); }};
  engine::World world{"touch"};

 private:
  void Send(int pointer, engine::PointerPhase phase, engine::Vec2 screen) {
    events.Process(engine::PointerEvent{pointer, phase, screen});
  }
  uitk::PointerHandler* Pick(engine::Vec2 screen) const;
};

inline void ExpectNear(engine::Vec2 actual, engine::Vec2 expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

}  // namespace skiprock::touch::testing
