#pragma once
// The seats that recent offers hold on one server of the in-memory store. Counting them takes no
// lock, so that offers on many threads can compare every server at once; taking one locks only this
// server, and checks under that lock that the seat is still free.
#include <array>
#include <atomic>
#include <limits>
#include <mutex>

#include "registry/server_selection.h"

namespace skiprock::registry {

class SeatHolds {
 public:
  SeatHolds();

  /// Holds that have not ended by `now`.
  int32_t Live(Clock::time_point now) const;
  /// Holds a seat until `until` when `entry`, with the live holds counted, is joinable at `now`.
  /// The caller keeps `entry` from changing meanwhile.
  bool TryHold(const ServerEntry& entry, Clock::time_point now, Clock::time_point until);

 private:
  static constexpr Clock::rep kFree = std::numeric_limits<Clock::rep>::min();

  std::mutex mutex_;  ///< serialises TryHold; Live only reads
  /// When the last hold ends: most servers hold nothing most of the time, and one load tells so.
  std::atomic<Clock::rep> lastUntil_{kFree};
  // A joinable server has a free seat for every hold, so a match's seats bound the live holds.
  std::array<std::atomic<Clock::rep>, kSeatsPerMatch> until_;
};

}  // namespace skiprock::registry
