#pragma once
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry/server_store.h"

namespace skiprock::registry {

/// The servers in this process's memory, at most `maxServers` of them. Safe to use from many threads.
class InMemoryServerStore final : public ServerStore {
 public:
  explicit InMemoryServerStore(size_t maxServers);

  PutResult Put(const ServerEntry& entry) override;
  void ForEachHeardAfter(Clock::time_point cutoff,
                         const std::function<void(const ServerEntry&)>& visit) const override;
  std::vector<ServerEntry> RemoveHeardUntil(Clock::time_point cutoff) override;
  size_t Size() const override;

 private:
  static std::string KeyOf(const ServerEntry& entry);

  const size_t maxServers_;
  mutable std::shared_mutex mutex_;
  // Entries sit in a vector so that a scan of every server walks contiguous memory.
  std::vector<ServerEntry> entries_;
  std::unordered_map<std::string, size_t> indexByKey_;
};

}  // namespace skiprock::registry
