#pragma once
// A 1280 x 720 window showing the 1920 x 1080 design, a tree of UI elements picked the way the
// stage picks them (within a parent the last child first), a real event system, and a world to
// run the controls' frames in: fingers and the mouse reach the controls the way they do on a device.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/engine/world.h"
#include "platform/uitk/event_system.h"
#include "platform/uitk/node.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::touch::testing {

class TouchScreen {
  // The elements outlive the world, so no control is torn down after them.
  uitk::Node root_;
  std::map<const uitk::RectTransform*, uitk::Node*> elements_;

 public:
  static constexpr float kFrame = 0.02f;
  /// Window pixels per design unit at 1280 x 720.
  static constexpr float kScale = 1280.0f / 1920.0f;

  TouchScreen() { root_.rect().SetCanvas({1280, 720}, kScale); }
  TouchScreen(const TouchScreen&) = delete;
  TouchScreen& operator=(const TouchScreen&) = delete;

  /// The rectangle of a new element under `parent`'s (the canvas when null), above its siblings:
  /// pinned at `anchor` (0..1 of the parent, y down), its pivot at its centre unless given, `size`
  /// design units.
  uitk::RectTransform& Rect(engine::Vec2 anchor, engine::Vec2 size, uitk::RectTransform* parent = nullptr,
                            engine::Vec2 pivot = {0.5f, 0.5f});
  /// The element whose rectangle `rect` is.
  uitk::Node& Element(const uitk::RectTransform& rect) const { return *elements_.at(&rect); }

  /// A scene object with one control of type T sitting on `rect`'s element and taking its
  /// pointers, filled in by `setup` before it wakes.
  template <class T>
  T& Control(const std::string& name, uitk::RectTransform& rect, const std::function<void(T&)>& setup = {}) {
    T* made = nullptr;
    world.BuildObject(name, [&](engine::GameObject& object) {
      made = object.AddComponent<T>();
      made->SitOn(Element(rect));
      if (setup) setup(*made);
    });
    Element(rect).SetPointerHandler(made);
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

  uitk::EventSystem events{[this](engine::Vec2 p) { return root_.Pick(p); }};
  engine::World world{"touch"};

 private:
  void Send(int pointer, engine::PointerPhase phase, engine::Vec2 screen) {
    events.Process(engine::PointerEvent{pointer, phase, screen});
  }
};

inline void ExpectNear(engine::Vec2 actual, engine::Vec2 expected, float tolerance, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
  EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

}  // namespace skiprock::touch::testing
