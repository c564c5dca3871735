#pragma once
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry/seat_holds.h"
#include "registry/server_store.h"

namespace skiprock::registry {

/// The servers in this process's memory, at most `maxServers` of them, on the registry's clock.
/// Safe to use from many threads; never throws StoreUnavailable.
class InMemoryServerStore final : public ServerStore {
 public:
  /// `clock` empty: the steady clock.
  explicit InMemoryServerStore(size_t maxServers, ClockFunction clock = {},
                               Clock::duration seatHold = kSeatHold);

  PutResult Put(const ServerEntry& entry) override;
  std::optional<ServerEntry> TakeOffer() override;
  std::vector<ServerEntry> Live() override;
  std::vector<ServerEntry> DropSilent() override;

 private:
  struct Record {
    ServerEntry entry;  ///< with lastHeard, changed only under the exclusive lock
    Clock::time_point lastHeard;
    std::unique_ptr<SeatHolds> holds;  ///< taken under the shared lock (see SeatHolds)
  };

  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
  static std::string KeyOf(const ServerEntry& entry);
  /// The best joinable live server at `now`; the caller holds the lock, shared or exclusive.
  const Record* Best(Clock::time_point now) const;

  const size_t maxServers_;
  const ClockFunction clock_;
  const Clock::duration seatHold_;
  mutable std::shared_mutex mutex_;
  // Records sit in a vector so that a scan of every server walks contiguous memory.
  std::vector<Record> records_;
  std::unordered_map<std::string, size_t> indexByKey_;
};

}  // namespace skiprock::registry
