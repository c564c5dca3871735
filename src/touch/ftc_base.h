#pragma once
// Base of every touch control: a component on a scene object of the screen-space UI that receives
// pointer events from the event system and sits on one layout rectangle.
//
//   first activation        registers under the object's name (FTCInput)
//   first frame tick        OnInitialize
//   every frame tick        OnUpdate, while active
//   destruction             unregisters
//
// A control that is switched off takes no new press and no drag, like any other element, but it
// still hears a pointer it captured go up, so no press outlives its finger.
#include "platform/engine/component.h"
#include "platform/uitk/pointer_handler.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::touch {

class FTCBase : public engine::Component, public uitk::PointerHandler {
 public:
  ~FTCBase() override;

  /// The control's own layout rectangle (owned by the UI tree, set when the screen is built).
  uitk::RectTransform* rectTransform() const { return rectTransform_; }
  void SetRectTransform(uitk::RectTransform* rect) { rectTransform_ = rect; }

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
  bool Receiving() const { return IsActiveAndEnabled(); }

 private:
  uitk::RectTransform* rectTransform_ = nullptr;
  bool created_ = false;
};

}  // namespace skiprock::touch
