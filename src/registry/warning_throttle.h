#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "registry/server_store.h"

namespace skiprock::registry {

/// Lets one warning of a kind through per interval, so that a flood of bad requests cannot flood the
/// log. Counts what it held back.
///
/// This is the one throttle that is not engine::LogThrottle, for two reasons: the registry has no
/// world and so no game time, only the wall clock (the same clock as the servers' heartbeats it
/// judges), and its request handlers run on many threads at once, so the gate is atomic.
class WarningThrottle {
 public:
  explicit WarningThrottle(std::chrono::seconds interval) : interval_(interval) {}

  /// True when a warning may be written now; `suppressed` then tells how many were held back since.
  bool Allow(Clock::time_point now, uint64_t& suppressed);

 private:
  const Clock::duration interval_;
  std::atomic<int64_t> nextAllowed_{std::numeric_limits<int64_t>::min()};
  std::atomic<uint64_t> suppressed_{0};
};

}  // namespace skiprock::registry
