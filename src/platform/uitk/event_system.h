#pragma once
// The one screen-space event system: every pointer (the mouse and each finger) is hit-tested
// against the topmost element under it, captured by the element it went down on until it goes up,
// and told of entering and leaving elements. The screens and the touch controls share it, so a
// button drawn above a joystick area takes the touch and the stick never sees it.
#include <functional>
#include <map>
#include <memory>
#include <span>

#include "platform/engine/input.h"
#include "platform/uitk/pointer_handler.h"

namespace skiprock::uitk {

class EventSystem {
 public:
  /// The topmost handler under a window point, or null when the point hits nothing that handles
  /// pointers. Supplied by whoever owns the element tree.
  using Picker = std::function<PointerHandler*(engine::Vec2 screen)>;

  explicit EventSystem(Picker picker) : picker_(std::move(picker)) {}

  /// Delivers the window's pointer samples of one frame, in order.
  void Process(std::span<const engine::PointerEvent> events);
  void Process(const engine::PointerEvent& event);

  /// Lets every pointer go without telling anyone (a screen was torn down under it).
  void Reset();

  /// The handler holding a pointer, or null.
  PointerHandler* Captured(int pointerId) const;
  size_t PressedCount() const { return pressed_.size(); }

 private:
  struct Held {
    PointerHandler* handler = nullptr;
    std::weak_ptr<void> alive;
    bool Alive() const { return handler != nullptr && !alive.expired(); }
  };
  struct Press {
    Held target;
    engine::Vec2 pressPosition{};
  };

  static Held Hold(PointerHandler* handler);
  void Hover(int pointerId, engine::Vec2 position, PointerHandler* under);

  Picker picker_;
  std::map<int, Press> pressed_;
  std::map<int, Held> hovered_;
};

}  // namespace skiprock::uitk
