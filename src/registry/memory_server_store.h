#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "registry/server_store.h"

namespace skiprock::registry {

/// The servers in this process's memory, at most `maxServers` of them, on the registry's clock.
/// Safe to use from many threads; never throws StoreUnavailable.
///
/// The joinable live servers are kept in the order of selection (IsBetterOffer), so an offer takes
/// the first one: a request costs O(log n) however many servers there are. What changes a server's
/// place is kept in order of time too: the servers by when they were last heard (the silent ones
/// leave the order) and the seat holds by when they end (a server comes back up the order).
class InMemoryServerStore final : public ServerStore {
 public:
  /// `clock` empty: the steady clock.
  explicit InMemoryServerStore(size_t maxServers, ClockFunction clock = {}, Clock::duration seatHold = kSeatHold);

  PutResult Put(const ServerEntry& entry) override;
  std::optional<ServerEntry> TakeOffer() override;
  std::vector<ServerEntry> Live() override;
  std::vector<ServerEntry> DropSilent() override;

 private:
  struct Record;
  /// A joinable live server's place in the order of offers: its key fields at the time it was
  /// placed (the address and port are the record's own and never change).
  struct Place {
    bool alone = false;  ///< no people there, only bots or nobody
    int32_t seatsLeft = 0;
    int32_t gameTimer = 0;
    Record* record = nullptr;
    bool operator<(const Place& other) const;
  };
  struct Record {
    uint64_t id = 0;
    ServerEntry entry;
    Clock::time_point lastHeard;
    /// When each seat hold ends, earliest first (holds are taken in time order).
    std::deque<Clock::time_point> holds;
    std::set<Place>::iterator place;
    bool placed = false;
  };
  struct HoldEnd {
    Clock::time_point at;
    uint64_t record = 0;
    bool operator>(const HoldEnd& other) const { return at > other.at; }
  };

  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
  static std::string KeyOf(const ServerEntry& entry);
  /// Brings the order up to `now`: silent servers leave it, ended holds are let go.
  void Advance(Clock::time_point now);
  /// Puts the record where it belongs in the order (or out of it) at `now`.
  void Reorder(Record& record, Clock::time_point now);
  void Unplace(Record& record);

  const size_t maxServers_;
  const ClockFunction clock_;
  const Clock::duration seatHold_;
  std::mutex mutex_;
  std::unordered_map<uint64_t, Record> records_;
  std::unordered_map<std::string, uint64_t> idByKey_;
  uint64_t nextId_ = 1;
  std::set<Place> offers_;
  /// (last heard, id) of every record.
  std::set<std::pair<Clock::time_point, uint64_t>> heard_;
  std::priority_queue<HoldEnd, std::vector<HoldEnd>, std::greater<>> holdEnds_;
  /// The latest time the order was brought up to: a caller's clock read earlier counts as this.
  Clock::time_point latest_{};
  /// The servers last heard at or before this have left the order already.
  Clock::time_point silentUpTo_ = Clock::time_point::min();
};

}  // namespace skiprock::registry
