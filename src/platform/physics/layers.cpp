/*
 * Keeps the named physics layers and, for each, a 16-bit mask of the layers it collides with.
 * Names map to numbers in order of definition, and those numbers select the category and mask bits
 * handed to Box2D filters. Defining a new layer or setting a pair raises version_.
 */
#include "platform/physics/layers.h"

namespace skiprock::physics {

UnknownLayerError::UnknownLayerError(std::string_view name)
    : std::runtime_error("unknown physics layer \"" + std::string(name) + "\"") {}

LayerTable::LayerTable() {
  names_.emplace_back(kDefaultLayerName);
  // Every pair collides until SetCollision turns it off.
  masks_.fill(0xFFFF);
}

LayerTable& LayerTable::Default() {
  static LayerTable table;
  return table;
}

// Defining a known name again returns its number, even when the table is full.
int LayerTable::Define(std::string_view name) {
  if (int existing = Find(name); existing >= 0) return existing;
  if (Count() >= kMaxLayers) throw std::length_error("physics layer table is full");
  names_.emplace_back(name);
  ++version_;
  return Count() - 1;
}

int LayerTable::Find(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name) return static_cast<int>(i);
  }
  return -1;
}

int LayerTable::Index(std::string_view name) const {
  const int i = Find(name);
  if (i < 0) throw UnknownLayerError(name);
  return i;
}

const std::string& LayerTable::Name(int layer) const {
  if (layer < 0 || layer >= Count()) throw std::out_of_range("physics layer number out of range");
  return names_[static_cast<size_t>(layer)];
}

// Writes both directions, keeping the matrix symmetric. SetCollision(1, 3, false) clears bit 8 in
// masks_[1] and bit 2 in masks_[3]. Numbers not yet named are accepted up to kMaxLayers.
void LayerTable::SetCollision(int a, int b, bool collide) {
  if (a < 0 || b < 0 || a >= kMaxLayers || b >= kMaxLayers)
    throw std::out_of_range("physics layer number out of range");
  const auto bitA = static_cast<uint16_t>(1u << a);
  const auto bitB = static_cast<uint16_t>(1u << b);
  if (collide) {
    masks_[a] |= bitB;
    masks_[b] |= bitA;
  } else {
    masks_[a] &= static_cast<uint16_t>(~bitB);
    masks_[b] &= static_cast<uint16_t>(~bitA);
  }
  ++version_;
}

bool LayerTable::Collides(int a, int b) const {
  if (a < 0 || b < 0 || a >= kMaxLayers || b >= kMaxLayers) return false;
  return (masks_[a] >> b) & 1u;
}

// Layer 3 gives 8. An out-of-range number gives 0, which matches no mask.
uint16_t LayerTable::CategoryBits(int layer) const {
  return (layer >= 0 && layer < kMaxLayers) ? static_cast<uint16_t>(1u << layer) : 0;
}

uint16_t LayerTable::MaskBits(int layer) const { return (layer >= 0 && layer < kMaxLayers) ? masks_[layer] : 0; }

}  // namespace skiprock::physics
