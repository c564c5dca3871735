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

void FTCBase::Start() { OnInitialize(); }

void FTCBase::Update(float dt) { OnUpdate(dt); }

void FTCBase::OnDestroy() {
  if (created_) FTCInput::Unregister(this);
}

}  // namespace skiprock::touch
