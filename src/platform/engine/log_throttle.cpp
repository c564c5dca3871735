#include "platform/engine/log_throttle.h"

namespace skiprock::engine {

bool LogThrottle::Allow(float now, uint64_t& held) {
  // A clock that went backwards (a new match, a new world) opens the gate again.
  if (any_ && now >= nextAllowed_ - interval_ && now < nextAllowed_) {
    ++held_;
    return false;
  }
  any_ = true;
  nextAllowed_ = now + interval_;
  held = held_;
  held_ = 0;
  return true;
}

}  // namespace skiprock::engine
