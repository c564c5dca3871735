#pragma once
// Where the registry keeps the servers it has heard from: in this process's memory
// (InMemoryServerStore, the default) or in Redis, shared by several registry instances
// (RedisServerStore). Each store keeps its own time: a server is live while it was heard within
// kServerSilenceLimit, and an offer holds a seat on the offered server for a while (see SeatHold).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace skiprock::registry {

using Clock = std::chrono::steady_clock;
/// The registry's time source; tests pass a hand-driven one.
using ClockFunction = std::function<Clock::time_point()>;

/// A server not heard from for this long is no longer offered, and is dropped.
inline constexpr std::chrono::seconds kServerSilenceLimit{15};

/// How long an offer holds a seat on the offered server. The player it was offered to shows in the
/// server's own count only once it has connected, been approved and spawned, and the server's next
/// heartbeat (up to 5 s later) has arrived; the hold covers that road with a margin.
inline constexpr std::chrono::milliseconds kSeatHold{8000};

/// One game server as its last heartbeat described it.
struct ServerEntry {
  std::string address;      ///< reported address, or the heartbeat's source address
  int32_t port = 0;         ///< the server's game port
  int32_t playerCount = 0;  ///< players in its match
  int32_t gameTimer = 0;    ///< elapsed match seconds
  /// Its WebSocket door as clients reach it ("ws://HOST:PORT" or "wss://NAME:PORT"); empty: none.
  std::string ws = {};
  int32_t botCount = 0;  ///< of the players, bots the server runs to fill seats (free for a person)

  bool operator==(const ServerEntry&) const = default;
};

/// The store cannot answer now (unreachable, too slow, refused us). `what()` is a short reason that
/// may be shown to the peer: it never holds an address or a secret.
class StoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServerStore {
 public:
  enum class PutResult { Added, Updated, Full };

  virtual ~ServerStore() = default;
  /// A heartbeat: records `entry` under (address, port) as heard now, replacing what was there. A new
  /// server is refused with Full when the store holds as many live servers as it may.
  virtual PutResult Put(const ServerEntry& entry) = 0;
  /// The best joinable live server, counting the seats held by earlier offers, and holds one more
  /// seat on it; none when no server has a free seat.
  virtual std::optional<ServerEntry> TakeOffer() = 0;
  /// Every live server, in no particular order.
  virtual std::vector<ServerEntry> Live() = 0;
  /// Forgets the servers silent for kServerSilenceLimit and returns them.
  virtual std::vector<ServerEntry> DropSilent() = 0;
};

}  // namespace skiprock::registry
