/*
 * Turns pointer samples into handler calls, keeping two maps by pointer id: the handler pressed
 * and the handler hovered. Each sample picks the handler under its point once, then updates hover
 * and press state; drags and releases go to the pressed handler, wherever the pointer is by then.
 * Stored handlers carry a weak liveness token, which is checked before a stored one is called.
 */
#include "platform/uitk/event_system.h"

namespace skiprock::uitk {

using engine::PointerEvent;
using engine::PointerPhase;

EventSystem::Held EventSystem::Hold(PointerHandler* handler) {
  Held held;
  if (handler != nullptr) {
    held.handler = handler;
    held.alive = handler->LivenessToken();
  }
  return held;
}

void EventSystem::Process(std::span<const PointerEvent> events) {
  for (const PointerEvent& event : events) Process(event);
}

void EventSystem::Process(const PointerEvent& event) {
  if (!event.position.IsFinite()) return;
  PointerHandler* under = picker_ ? picker_(event.position) : nullptr;
  PointerEventData data{event.id, event.position, event.position};

  switch (event.phase) {
    case PointerPhase::Down: {
      Hover(event.id, event.position, under);
      // A second Down without an Up (a lost release) ends the earlier press first.
      if (auto it = pressed_.find(event.id); it != pressed_.end()) {
        // Copied and erased before the callback, which may itself change pressed_ while it runs.
        Press old = it->second;
        pressed_.erase(it);
        PointerEventData up{event.id, event.position, old.pressPosition};
        if (old.target.Alive()) old.target.handler->OnPointerUp(up);
      }
      // Recorded even when nothing was hit: PressedCount() then counts this pointer while
      // Captured() returns null. It comes before OnPointerDown, so Captured() already answers
      // inside that call.
      pressed_[event.id] = Press{Hold(under), event.position};
      if (under != nullptr) under->OnPointerDown(data);
      break;
    }
    case PointerPhase::Move: {
      Hover(event.id, event.position, under);
      auto it = pressed_.find(event.id);
      if (it != pressed_.end() && it->second.target.Alive()) {
        data.pressPosition = it->second.pressPosition;
        it->second.target.handler->OnDrag(data);
      }
      break;
    }
    case PointerPhase::Up: {
      auto it = pressed_.find(event.id);
      if (it != pressed_.end()) {
        Press press = it->second;
        pressed_.erase(it);
        data.pressPosition = press.pressPosition;
        if (press.target.Alive()) {
          PointerHandler* target = press.target.handler;
          target->OnPointerUp(data);
          // OnPointerUp may have destroyed the target, so it is checked again. A click also needs
          // the release over the pressed handler: down on A and up over B gives A an up and no
          // click.
          if (press.target.Alive() && target == under) target->OnPointerClick(data);
        }
      }
      // A finger that lifts leaves whatever it was over; the mouse stays where it is.
      if (event.id != 0) {
        Hover(event.id, event.position, nullptr);
        hovered_.erase(event.id);
      } else {
        Hover(event.id, event.position, under);
      }
      break;
    }
  }
}

void EventSystem::Hover(int pointerId, engine::Vec2 position, PointerHandler* under) {
  Held& current = hovered_[pointerId];
  PointerHandler* before = current.Alive() ? current.handler : nullptr;
  if (before == under) return;
  PointerEventData data{pointerId, position, position};
  // Stored before the callbacks, and its token is tested after the exit call, since that call may
  // destroy the handler about to be entered.
  current = Hold(under);
  if (before != nullptr) before->OnPointerExit(data);
  if (under != nullptr && !current.alive.expired()) under->OnPointerEnter(data);
}

void EventSystem::Reset() {
  pressed_.clear();
  hovered_.clear();
}

PointerHandler* EventSystem::Captured(int pointerId) const {
  auto it = pressed_.find(pointerId);
  if (it == pressed_.end() || !it->second.target.Alive()) return nullptr;
  return it->second.target.handler;
}

}  // namespace skiprock::uitk
