#include "platform/engine/log_throttle.h"

#include <algorithm>

namespace skiprock::engine {

bool LogThrottle::Allow(float now, uint64_t& held) {
  if (!any_ || now < last_) {
    tokens_ = policy_.burst;
  } else {
    tokens_ = std::min(policy_.burst, tokens_ + (now - last_) * policy_.perSecond);
  }
  any_ = true;
  last_ = now;
  // A whole interval in float seconds may refill a hair short of a whole line.
  constexpr float kRounding = 1e-4f;
  if (tokens_ < 1.0f - kRounding) {
    ++held_;
    return false;
  }
  tokens_ = std::max(0.0f, tokens_ - 1.0f);
  held = held_;
  held_ = 0;
  return true;
}

}  // namespace skiprock::engine
