#pragma once
// The three requests of the registry, free of any HTTP library:
//
//   GET /api/util/set_server?ip=&port=&playerCount=&gameTimer=   a game server's heartbeat
//   GET /api/util/get_server                                     one server for a matching client
//   GET /api/util/server_list                                    every live server
//
// Servers are keyed by (address, port) and forgotten after 15 s of silence. The three numbers of a
// server travel as JSON strings. When the store cannot answer, each request gets 503 with a reason.
#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/log.h"
#include "registry/bearer_token.h"
#include "registry/registry_metrics.h"
#include "registry/server_store.h"
#include "registry/warning_throttle.h"

namespace skiprock::registry {

struct ApiReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
};

class RegistryApi {
 public:
  /// `maxServers` is the store's limit, for messages. `token` empty: anyone may register. `clock`
  /// empty: the steady clock (it paces the sweep of silent servers; each store keeps its own time).
  RegistryApi(std::unique_ptr<ServerStore> store, size_t maxServers, std::string_view token, ClockFunction clock,
              engine::Logger& log);

  /// `sourceAddress` is the peer's address, `authorization` the Authorization header (empty if none).
  ApiReply SetServer(const std::multimap<std::string, std::string>& params, std::string_view sourceAddress,
                     std::string_view authorization);
  ApiReply GetServer();
  ApiReply ServerList();

  bool TokenConfigured() const { return token_.Configured(); }
  /// Store errors and offers are counted here from now on; `metrics` must outlive the API.
  void CountInto(RegistryMetrics* metrics) { metrics_ = metrics; }
  /// With a key, every offer carries a "joinToken" for the offered server (30 s, single use).
  void SetJoinKey(std::string key) { joinKey_ = std::move(key); }

 private:
  Clock::time_point Now() const { return clock_ ? clock_() : Clock::now(); }
  /// Drops the servers silent for the limit, and logs each.
  void DropSilent();
  /// DropSilent, at most once a second.
  void SweepNowAndThen(Clock::time_point now);

  ApiReply StoreUnavailableReply(const StoreUnavailable& error);

  std::unique_ptr<ServerStore> store_;
  RegistryMetrics* metrics_ = nullptr;
  size_t maxServers_;
  BearerToken token_;
  std::string joinKey_;
  ClockFunction clock_;
  engine::Logger& log_;
  std::atomic<int64_t> nextSweep_{std::numeric_limits<int64_t>::min()};
  WarningThrottle forbiddenWarnings_{std::chrono::seconds(10)};
  WarningThrottle fullWarnings_{std::chrono::seconds(10)};
};

/// A peer address as servers are recorded: an IPv4-mapped IPv6 address becomes plain IPv4.
std::string NormalizeSourceAddress(std::string_view address);

}  // namespace skiprock::registry
