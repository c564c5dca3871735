#pragma once
// The process-wide registry of touch controls, by the name of the scene object each sits on, so
// code can find a control without holding a reference to it.
#include <map>
#include <stdexcept>
#include <string>

namespace skiprock::touch {

class FTCBase;

/// `Get` of a name that nobody registered.
class FTCKeyNotFound : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class FTCInput {
 public:
  /// Adds the control under its scene-object name; a name already taken keeps its first control
  /// and the newcomer is only warned about.
  static void Register(FTCBase* controller);
  /// Removes the entry under the control's scene-object name, whichever control it refers to.
  static void Unregister(FTCBase* controller);
  /// Removes every entry that refers to this control (it is going away), whatever its name now is.
  static void Forget(const FTCBase* controller);

  /// The control under `name` if it is a T, else null. Throws FTCKeyNotFound when the name is not
  /// registered at all.
  template <class T>
  static T* Get(const std::string& name);

  /// A snapshot of every registered control that is a T, by name.
  template <class T>
  static std::map<std::string, T*> GetAll();

 private:
  static std::map<std::string, FTCBase*>& Controls();
  static FTCBase* Find(const std::string& name);
};

template <class T>
T* FTCInput::Get(const std::string& name) {
  return dynamic_cast<T*>(Find(name));
}

template <class T>
std::map<std::string, T*> FTCInput::GetAll() {
  std::map<std::string, T*> all;
  for (const auto& [name, control] : Controls()) {
    if (T* typed = dynamic_cast<T*>(control)) all.emplace(name, typed);
  }
  return all;
}

}  // namespace skiprock::touch
