#pragma once
#include <cstdint>
#include <functional>

namespace skiprock::engine {

/// Handle of a scene object inside one world. Zero is null; the generation makes a stale handle
/// (one whose object was destroyed and whose slot was reused) detectable.
struct ObjectId {
  uint32_t index = 0;       ///< slot + 1; 0 means none
  uint32_t generation = 0;  ///< bumped each time the slot is reused

  constexpr bool IsNull() const { return index == 0; }
  constexpr explicit operator bool() const { return index != 0; }
  constexpr bool operator==(const ObjectId&) const = default;
};

}  // namespace skiprock::engine

template <>
struct std::hash<skiprock::engine::ObjectId> {
  size_t operator()(const skiprock::engine::ObjectId& id) const noexcept {
    if constexpr (sizeof(size_t) >= 8) {
      return (static_cast<size_t>(id.generation) << 32) ^ id.index;
    } else {  // a 32-bit size_t (WebAssembly): the generation is spread over the bits instead
      return static_cast<size_t>(id.generation * 0x9E3779B1u) ^ id.index;
    }
  }
};
