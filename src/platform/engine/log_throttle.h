#pragma once
// Lets lines of one kind through at a bounded rate of game time, so that something a peer can make
// happen every tick cannot flood the log: a burst of lines may pass at once, then one for each
// 1 / perSecond seconds. Counts what it held back, for the next line to mention. The layers'
// warnings about game-time events all go through this one (the networking layer's, one per kind of
// warning; the game's, one per warning).
//
//   if (uint64_t held; throttle_.Allow(world().time(), held)) log.Warn("ball count over max ({} held back)", held);
#include <cstdint>

namespace skiprock::engine {

class LogThrottle {
 public:
  struct Policy {
    float burst = 1.0f;      ///< lines that may pass at once
    float perSecond = 1.0f;  ///< lines that pass per second after a burst
  };
  /// One line per `intervalSeconds`.
  explicit LogThrottle(float intervalSeconds = 1.0f) : LogThrottle(Policy{1.0f, 1.0f / intervalSeconds}) {}
  explicit LogThrottle(Policy policy) : policy_(policy), tokens_(policy.burst) {}

  /// True when a line may be written at game time `now`; `held` then tells how many were held back
  /// since the last one that passed. Decide before formatting: a refused line costs nothing. A clock
  /// that went backwards (a new match, a new world) opens the gate again.
  bool Allow(float now, uint64_t& held);

 private:
  Policy policy_;
  float tokens_;
  bool any_ = false;
  float last_ = 0.0f;
  uint64_t held_ = 0;
};

}  // namespace skiprock::engine
