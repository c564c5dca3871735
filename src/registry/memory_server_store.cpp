#include "registry/memory_server_store.h"

#include <fmt/format.h>

#include <mutex>

namespace skiprock::registry {

InMemoryServerStore::InMemoryServerStore(size_t maxServers) : maxServers_(maxServers) {}

std::string InMemoryServerStore::KeyOf(const ServerEntry& entry) {
  // An address never holds '|', so the key is unique for every (address, port).
  return fmt::format("{}|{}", entry.address, entry.port);
}

ServerStore::PutResult InMemoryServerStore::Put(const ServerEntry& entry) {
  std::string key = KeyOf(entry);
  std::unique_lock lock(mutex_);
  if (auto found = indexByKey_.find(key); found != indexByKey_.end()) {
    entries_[found->second] = entry;
    return PutResult::Updated;
  }
  if (entries_.size() >= maxServers_) return PutResult::Full;
  indexByKey_.emplace(std::move(key), entries_.size());
  entries_.push_back(entry);
  return PutResult::Added;
}

void InMemoryServerStore::ForEachHeardAfter(Clock::time_point cutoff,
                                            const std::function<void(const ServerEntry&)>& visit) const {
  std::shared_lock lock(mutex_);
  for (const ServerEntry& entry : entries_) {
    if (entry.lastHeard > cutoff) visit(entry);
  }
}

std::vector<ServerEntry> InMemoryServerStore::RemoveHeardUntil(Clock::time_point cutoff) {
  std::vector<ServerEntry> removed;
  std::unique_lock lock(mutex_);
  for (size_t i = 0; i < entries_.size();) {
    if (entries_[i].lastHeard > cutoff) {
      ++i;
      continue;
    }
    // Swap-remove: move the last entry into the hole and fix its index.
    indexByKey_.erase(KeyOf(entries_[i]));
    removed.push_back(std::move(entries_[i]));
    if (i + 1 != entries_.size()) {
      entries_[i] = std::move(entries_.back());
      indexByKey_[KeyOf(entries_[i])] = i;
    }
    entries_.pop_back();
  }
  return removed;
}

size_t InMemoryServerStore::Size() const {
  std::shared_lock lock(mutex_);
  return entries_.size();
}

}  // namespace skiprock::registry
