#pragma once
// Where the registry keeps the servers it has heard from. In memory by default (InMemoryServerStore);
// the interface is small so that a store shared by several registry instances can stand in later.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skiprock::registry {

using Clock = std::chrono::steady_clock;
/// The registry's time source; tests pass a hand-driven one.
using ClockFunction = std::function<Clock::time_point()>;

/// One game server as its last heartbeat described it.
struct ServerEntry {
  std::string address;      ///< reported address, or the heartbeat's source address
  int32_t port = 0;         ///< the server's game port
  int32_t playerCount = 0;  ///< players in its match
  int32_t gameTimer = 0;    ///< elapsed match seconds
  Clock::time_point lastHeard{};

  bool operator==(const ServerEntry&) const = default;
};

class ServerStore {
 public:
  enum class PutResult { Added, Updated, Full };

  virtual ~ServerStore() = default;
  /// Records `entry` under (address, port), replacing what was there. A new server is refused with
  /// Full when the store holds as many servers as it may.
  virtual PutResult Put(const ServerEntry& entry) = 0;
  /// Calls `visit` for each server last heard after `cutoff`. `visit` must not call back into the store.
  virtual void ForEachHeardAfter(Clock::time_point cutoff,
                                 const std::function<void(const ServerEntry&)>& visit) const = 0;
  /// Removes the servers last heard at or before `cutoff` and returns them.
  virtual std::vector<ServerEntry> RemoveHeardUntil(Clock::time_point cutoff) = 0;
  virtual size_t Size() const = 0;
};

}  // namespace skiprock::registry
