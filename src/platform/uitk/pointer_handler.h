#pragma once
// What a UI element receives from the event system. Positions are window pixels (y downward).
#include <memory>

#include "platform/engine/math.h"

namespace skiprock::uitk {

struct PointerEventData {
  /// The mouse is 0, fingers count from 1 (see engine::PointerEvent).
  int pointerId = 0;
  engine::Vec2 position{};
  /// Where this pointer went down (for a hover, where it is).
  engine::Vec2 pressPosition{};
};

/// Overrides only what it handles. A handler may be destroyed at any time: the event system holds
/// it through a liveness token and never calls a handler that is gone.
class PointerHandler {
 public:
  virtual ~PointerHandler() = default;
  virtual void OnPointerDown(const PointerEventData& /*event*/) {}
  /// Sent to the handler that took the pointer down, for every move until it goes up, wherever
  /// the pointer is.
  virtual void OnDrag(const PointerEventData& /*event*/) {}
  /// Sent to the handler that took the pointer down, wherever the pointer goes up.
  virtual void OnPointerUp(const PointerEventData& /*event*/) {}
  /// Down and up on this same handler.
  virtual void OnPointerClick(const PointerEventData& /*event*/) {}
  virtual void OnPointerEnter(const PointerEventData& /*event*/) {}
  virtual void OnPointerExit(const PointerEventData& /*event*/) {}

  std::weak_ptr<void> LivenessToken() const { return token_; }

 private:
  std::shared_ptr<void> token_ = std::make_shared<char>(0);
};

}  // namespace skiprock::uitk
