#pragma once
// Where a special item lies and what it gives.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace skiprock::game {

struct MapItem {
  /// Brick index on the map.
  int16_t Index = 0;
  /// An ItemType value.
  uint8_t Type = 0;

  constexpr MapItem() = default;
  constexpr MapItem(int16_t index, uint8_t type) : Index(index), Type(type) {}

  constexpr bool operator==(const MapItem&) const = default;

  /// (Index widened with its sign) * 397 XOR Type. |Index| * 397 stays far inside 32 bits.
  constexpr int32_t HashCode() const { return (static_cast<int32_t>(Index) * 397) ^ static_cast<int32_t>(Type); }
};

}  // namespace skiprock::game

template <>
struct std::hash<skiprock::game::MapItem> {
  size_t operator()(const skiprock::game::MapItem& item) const noexcept {
    return static_cast<size_t>(static_cast<uint32_t>(item.HashCode()));
  }
};
