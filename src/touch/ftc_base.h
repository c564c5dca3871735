#pragma once
// Base of every touch control: a component on a scene object of the screen-space UI that receives
// pointer events from the event system and sits on one element of the UI tree.
//
// The engine's scene owns the control: its state, its registration and its one per-frame hook
// (the component's Update). The UI tree owns only the element the control sits on (where it is
// laid out, drawn and hit). Each end holds the other through a liveness token, so either may go
// first: an element never hands a pointer to a control that is gone, and a control whose element
// is gone does nothing at its frames or its events.
//
//   first activation        registers under the object's name (FTCInput)
//   first frame tick        OnInitialize
//   every frame tick        OnUpdate, while active
//   destruction             unregisters
//
// A control that is switched off takes no new press and no drag, like any other element, but it
// still hears a pointer it captured go up, so no press outlives its finger.
#include <memory>

#include "platform/engine/component.h"
#include "platform/uitk/node.h"
#include "platform/uitk/pointer_handler.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::touch {

class FTCBase : public engine::Component, public uitk::PointerHandler {
 public:
  ~FTCBase() override;

  /// Puts the control on `element` (set when the screen is built). Whether the element also hands
  /// the control its pointers is the builder's choice (`uitk::Node::SetPointerHandler`).
  void SitOn(uitk::Node& element);
  /// The element's layout rectangle; null before SitOn and once the element is gone.
  uitk::RectTransform* rectTransform() const;
  /// Sat on an element that is gone (the screen it was on was torn down).
  bool Orphaned() const { return element_ != nullptr && elementAlive_.expired(); }

  void OnEnable() override;
  void Start() override;
  void Update(float dt) override;
  void OnDestroy() override;

 protected:
  /// Once, at the first frame tick after creation.
  virtual void OnInitialize() {}
  /// Every frame tick while active; `dt` is the frame time in seconds.
  virtual void OnUpdate(float /*dt*/) {}
  /// Whether a press or a drag may reach this control now (a release always may).
  bool Receiving() const { return IsActiveAndEnabled() && !Orphaned(); }

 private:
  uitk::Node* element_ = nullptr;
  std::weak_ptr<void> elementAlive_;
  bool created_ = false;
};

}  // namespace skiprock::touch
