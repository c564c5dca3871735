/*
 * Claims the right to warn with one atomic exchange per interval, without a lock.
 */
#include "registry/warning_throttle.h"

namespace skiprock::registry {

bool WarningThrottle::Allow(Clock::time_point now, uint64_t& suppressed) {
  const int64_t nowTicks = now.time_since_epoch().count();
  int64_t next = nextAllowed_.load(std::memory_order_relaxed);
  // When several threads find the interval over, one wins the exchange and the others count as
  // suppressed.
  if (nowTicks < next ||
      !nextAllowed_.compare_exchange_strong(next, nowTicks + interval_.count(), std::memory_order_relaxed)) {
    suppressed_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  suppressed = suppressed_.exchange(0, std::memory_order_relaxed);
  return true;
}

}  // namespace skiprock::registry
