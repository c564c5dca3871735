/*
 * Tracks the seats held on one server as a fixed set of end times. A slot counts as free once its
 * time is not after now, so holds lapse without any clean-up.
 */
#include "registry/seat_holds.h"

namespace skiprock::registry {

SeatHolds::SeatHolds() {
  for (std::atomic<Clock::rep>& slot : until_) slot.store(kFree, std::memory_order_relaxed);
}

int32_t SeatHolds::Live(Clock::time_point now) const {
  const Clock::rep nowTicks = now.time_since_epoch().count();
  if (lastUntil_.load(std::memory_order_relaxed) <= nowTicks) return 0;
  int32_t live = 0;
  for (const std::atomic<Clock::rep>& slot : until_) live += slot.load(std::memory_order_relaxed) > nowTicks ? 1 : 0;
  return live;
}

bool SeatHolds::TryHold(const ServerEntry& entry, Clock::time_point now, Clock::time_point until) {
  std::lock_guard lock(mutex_);
  if (!IsJoinable(entry, Live(now))) return false;
  const Clock::rep nowTicks = now.time_since_epoch().count();
  for (std::atomic<Clock::rep>& slot : until_) {
    if (slot.load(std::memory_order_relaxed) <= nowTicks) {
      const Clock::rep untilTicks = until.time_since_epoch().count();
      slot.store(untilTicks, std::memory_order_relaxed);
      // Only ever raised, so a hold that ends sooner cannot hide a longer one from Live: with ends
      // 50 and 40 it stays 50.
      if (untilTicks > lastUntil_.load(std::memory_order_relaxed)) lastUntil_.store(untilTicks, std::memory_order_relaxed);
      return true;
    }
  }
  return false;  // unreachable: a joinable server has fewer live holds than seats
}

}  // namespace skiprock::registry
