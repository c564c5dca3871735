#include "touch/ftc_base.h"

#include "platform/engine/game_object.h"
#include "touch/ftc_input.h"

namespace skiprock::touch {

FTCBase::~FTCBase() {
  // The registry outlives every world: never leave it pointing at a control that is gone.
  FTCInput::Forget(this);
}

void FTCBase::OnEnable() {
  // A control counts as created when its object first becomes active.
  if (created_) return;
  created_ = true;
  FTCInput::Register(this);
}

void FTCBase::SitOn(uitk::Node& element) {
  element_ = &element;
  elementAlive_ = element.LivenessToken();
}

uitk::RectTransform* FTCBase::rectTransform() const {
  return element_ != nullptr && !elementAlive_.expired() ? &element_->rect() : nullptr;
}

void FTCBase::Start() {
  if (!Orphaned()) OnInitialize();
}

void FTCBase::Update(float dt) {
  // The thumb, indicator and placement area a control moves lie under its element: gone with it.
  if (!Orphaned()) OnUpdate(dt);
}

void FTCBase::OnDestroy() {
  if (created_) FTCInput::Unregister(this);
}

}  // namespace skiprock::touch
