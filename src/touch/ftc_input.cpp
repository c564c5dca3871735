/*
 * Maps scene-object names to controls for the whole process. The pointers are not owned, so a
 * control must be taken out before it dies.
 */
#include "touch/ftc_input.h"

#include <iterator>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "touch/ftc_base.h"

namespace skiprock::touch {

std::map<std::string, FTCBase*>& FTCInput::Controls() {
  // Built on first use, so it exists whenever the first control registers.
  static std::map<std::string, FTCBase*> controls;
  return controls;
}

void FTCInput::Register(FTCBase* controller) {
  if (controller == nullptr) return;
  const std::string& key = controller->gameObject().name();
  if (Controls().contains(key)) {
    engine::Log::Warn("FTCInput control : {} already exists", key);
    return;
  }
  Controls().emplace(key, controller);
}

void FTCInput::Unregister(FTCBase* controller) {
  if (controller == nullptr) return;
  Controls().erase(controller->gameObject().name());
}

void FTCInput::Forget(const FTCBase* controller) {
  // Compares pointers only and never reads the control, because the control's destructor calls
  // this.
  std::erase_if(Controls(), [controller](const auto& entry) { return entry.second == controller; });
}

FTCBase* FTCInput::Find(const std::string& name) {
  auto it = Controls().find(name);
  if (it == Controls().end()) throw FTCKeyNotFound("ETCInput : " + name + " doesn't exist");
  return it->second;
}

}  // namespace skiprock::touch
