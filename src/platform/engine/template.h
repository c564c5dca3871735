#pragma once
// An object template: a named function that builds a scene object with its components and children.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace skiprock::engine {

class GameObject;

/// 32-bit FNV-1a; template ids travel between peers, so the hash is fixed, not std::hash.
constexpr uint32_t Fnv1a32(std::string_view text) {
  uint32_t h = 2166136261u;
  for (char ch : text) {
    h ^= static_cast<uint8_t>(ch);
    h *= 16777619u;
  }
  return h;
}

struct Template {
  std::string name;
  /// Fills in the root object (already named after the template): components, children, fields.
  std::function<void(GameObject& root)> build;

  /// Stable id of the template, identical on every peer.
  uint32_t Id() const { return Fnv1a32(name); }
};

}  // namespace skiprock::engine
