#pragma once
// Remote calls travel with a one-byte index instead of their 32-bit id. The sender gives each id
// an index the first time it sends it (CallIndexes), tells each connection once (a CallIndex
// message before the first use), and the receiver looks the index up (CallIndexBook). Past 255
// ids a call carries its id itself.
#include <array>
#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/netcode/protocol.h"

namespace skiprock::net {

/// The sender's side: id -> index, for the whole session.
class CallIndexes {
 public:
  /// The index of `id`, given now if it had none; protocol::kCallIdFollows once all are taken.
  uint8_t IndexOf(uint32_t id) {
    // Calls come in runs of the same id (a frame of contacts, of launches): the last answer first.
    if (id == lastId_ && !ids_.empty()) [[likely]]
      return lastIndex_;
    return Look(id);
  }
  uint32_t IdAt(uint8_t index) const { return ids_.at(index); }
  void Clear() {
    indexOf_.clear();
    ids_.clear();
  }

 private:
  [[gnu::noinline]] uint8_t Look(uint32_t id) {
    lastId_ = id;
    if (auto it = indexOf_.find(id); it != indexOf_.end()) return lastIndex_ = it->second;
    if (ids_.size() >= protocol::kCallIndexes) return lastIndex_ = protocol::kCallIdFollows;
    const auto index = static_cast<uint8_t>(ids_.size());
    indexOf_.emplace(id, index);
    ids_.push_back(id);
    return lastIndex_ = index;
  }
  std::unordered_map<uint32_t, uint8_t> indexOf_;
  std::vector<uint32_t> ids_;
  uint32_t lastId_ = 0;
  uint8_t lastIndex_ = 0;
};

using CallIndexSet = std::bitset<protocol::kCallIndexes>;

/// The receiver's side of one connection: what each index names.
class CallIndexBook {
 public:
  /// False when the index is taken already (a sender never names one twice).
  bool Learn(uint8_t index, uint32_t id) {
    if (index >= protocol::kCallIndexes || known_.test(index)) return false;
    known_.set(index);
    ids_[index] = id;
    return true;
  }
  /// False when the index was never named.
  bool Find(uint8_t index, uint32_t& id) const {
    if (index >= protocol::kCallIndexes || !known_.test(index)) return false;
    id = ids_[index];
    return true;
  }

 private:
  CallIndexSet known_;
  std::array<uint32_t, protocol::kCallIndexes> ids_{};
};

}  // namespace skiprock::net
