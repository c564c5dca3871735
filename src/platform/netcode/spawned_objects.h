#pragma once
// The spawned objects of one layer by id: in id order (a newcomer's spawns, a stop's despawns go in
// that order), and in a flat table for the lookups of the receive loop, where every record from
// the network names an object.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/netcode/types.h"

namespace skiprock::net {

class NetworkObject;

class SpawnedObjects {
 public:
  using Map = std::map<NetworkObjectId, NetworkObject*>;

  /// The object with this id, or null.
  NetworkObject* Find(NetworkObjectId id) const {
    if (ordered_.empty()) return nullptr;
    for (size_t i = SlotOf(id);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.id == id) return s.object;  // an empty slot holds null
      if (s.id == kNoNetworkObject) return nullptr;
    }
  }
  bool contains(NetworkObjectId id) const { return Find(id) != nullptr; }
  size_t size() const { return ordered_.size(); }
  bool empty() const { return ordered_.empty(); }

  /// Adds or replaces the object of `id` (not kNoNetworkObject).
  void Add(NetworkObjectId id, NetworkObject* object) {
    ordered_[id] = object;
    if ((ordered_.size() + 1) * 2 > slots_.size()) Rehash(slots_.empty() ? 64 : slots_.size() * 2);
    Place(id, object);
  }
  void erase(NetworkObjectId id) {
    if (ordered_.erase(id) == 0) return;
    size_t hole = SlotOf(id);
    while (slots_[hole].id != id) hole = (hole + 1) & mask_;
    // Moves back the entries after the hole that would no longer be found past it.
    for (size_t next = (hole + 1) & mask_; slots_[next].id != kNoNetworkObject; next = (next + 1) & mask_) {
      const size_t home = SlotOf(slots_[next].id);
      const bool reachable = hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
      if (reachable) continue;
      slots_[hole] = slots_[next];
      hole = next;
    }
    slots_[hole] = Slot{};
  }
  void clear() {
    ordered_.clear();
    slots_.assign(slots_.size(), Slot{});
  }

  Map::const_iterator begin() const { return ordered_.begin(); }
  Map::const_iterator end() const { return ordered_.end(); }

 private:
  struct Slot {
    NetworkObjectId id = kNoNetworkObject;
    NetworkObject* object = nullptr;
  };
  size_t SlotOf(NetworkObjectId id) const {
    // Fibonacci hashing: consecutive ids spread over the table.
    return static_cast<size_t>((uint64_t{id} * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Place(NetworkObjectId id, NetworkObject* object) {
    size_t i = SlotOf(id);
    while (slots_[i].id != kNoNetworkObject && slots_[i].id != id) i = (i + 1) & mask_;
    slots_[i] = {id, object};
  }
  void Rehash(size_t capacity) {
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (const auto& [id, object] : ordered_) Place(id, object);
  }

  Map ordered_;
  /// Power-of-two sized, at most half full; an empty slot's id is kNoNetworkObject.
  std::vector<Slot> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
};

}  // namespace skiprock::net
