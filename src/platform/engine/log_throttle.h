#pragma once
// Lets one line of a kind through per interval of game time, so that something a peer can make
// happen every tick cannot flood the log. Counts what it held back, for the next line to mention.
//
//   if (uint64_t held; throttle_.Allow(world().time(), held)) log.Warn("ball count over max ({} held back)", held);
#include <cstdint>

namespace skiprock::engine {

class LogThrottle {
 public:
  explicit LogThrottle(float intervalSeconds = 1.0f) : interval_(intervalSeconds) {}

  /// True when a line may be written at game time `now`; `held` then tells how many were held back
  /// since the last one that passed. Decide before formatting: a refused line costs nothing.
  bool Allow(float now, uint64_t& held);

 private:
  float interval_;
  bool any_ = false;
  float nextAllowed_ = 0.0f;
  uint64_t held_ = 0;
};

}  // namespace skiprock::engine
