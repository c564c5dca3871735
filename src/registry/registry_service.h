#pragma once
// The web registry as an HTTP(S) service on cpp-httplib:
//
//   RegistryService service(options);
//   if (auto error = service.Start()) { ...; }   // binds and serves on threads of its own
//   ...
//   service.Stop();
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/engine/log.h"
#include "registry/redis_url.h"
#include "registry/registry_api.h"
#include "registry/registry_metrics.h"
#include "registry/server_store.h"
#include "registry/warning_throttle.h"

namespace httplib {
class Server;
}

namespace skiprock::registry {

class StaticSite;

struct RegistryOptions {
  std::string bind = "127.0.0.1";
  int port = 8080;  ///< 0: any free port (see RegistryService::Port)
  /// Secret that heartbeats must present; empty: registration is open (and a warning says so).
  /// Beyond loopback an empty token is refused unless `open` says that is meant.
  std::string token;
  /// Shared with the game servers: get_server then carries a "joinToken" for the offered server.
  /// Empty: no tokens (servers without a key admit anyone).
  std::string joinKey;
  /// Lets a registry on a non-loopback address run without a token: anyone may register servers.
  bool open = false;
  /// PEM files; with both set the service speaks only TLS.
  std::string certFile;
  std::string keyFile;
  /// Servers kept at most (across every instance sharing the store); a new server beyond that is
  /// refused until others fall silent.
  size_t maxServers = 256;
  /// Where the servers are kept: "memory" (or empty) or redis://[[USER]:PASSWORD@]HOST[:PORT][/DB].
  std::string store;
  /// The Redis password when the address carries none; a secret, never logged.
  std::string storePassword;
  /// For each connection to the store and each reply from it.
  std::chrono::milliseconds storeTimeout{1000};
  /// How long an offer holds a seat.
  std::chrono::milliseconds seatHold = kSeatHold;
  /// Connections served at once; each open connection holds one thread.
  size_t maxConnections = 512;
  /// Connections open at once from one address (a game server or player keeps one; players behind
  /// one NAT share an address).
  size_t maxConnectionsPerAddress = 64;
  /// A whole request must arrive within this of its first byte, however slowly it trickles.
  std::chrono::milliseconds requestDeadline{4000};
  /// Longer than the game's 5 s between requests, so a polling peer keeps its connection.
  std::chrono::seconds keepAliveTimeout{10};
  size_t keepAliveMaxRequests = 100000;
  std::chrono::seconds readTimeout{5};
  std::chrono::seconds writeTimeout{5};
  /// Folder of the browser client's site (`make web`), served at "/"; empty: no site.
  std::string webRoot;
  /// Request bodies beyond this are refused with 413 (the registry reads none).
  size_t maxBodyBytes = 1024;
  /// A whole request (line, headers, body) beyond this ends its connection.
  size_t maxRequestBytes = 32 * 1024;
  /// Time source of the in-memory store and of the sweep; empty: the steady clock. A Redis store
  /// keeps Redis's time.
  ClockFunction clock;

  /// A named reason when the options cannot work, nothing when they are fine.
  std::optional<std::string> Validate() const;
  /// The Redis endpoint of `store` with the password of `storePassword` applied; none for the memory
  /// store. Call only on options that Validate() accepts.
  std::optional<RedisEndpoint> RedisStore() const;
};

class RegistryService {
 public:
  /// `store` empty: the store that `options.store` names.
  explicit RegistryService(RegistryOptions options, std::unique_ptr<ServerStore> store = nullptr);
  ~RegistryService();
  RegistryService(const RegistryService&) = delete;
  RegistryService& operator=(const RegistryService&) = delete;

  /// Binds and starts serving. A reason when it could not (bad options, certificate, address in use).
  std::optional<std::string> Start();
  /// Stops accepting, finishes the open connections and returns.
  void Stop();

  /// The port bound by Start (the chosen one when the options asked for 0).
  int Port() const { return boundPort_; }
  bool Tls() const { return !options_.certFile.empty(); }
  const RegistryApi& Api() const { return api_; }
  /// Every /metrics family of the registry, as of now.
  std::string MetricsText() const;

 private:
  void Configure(httplib::Server& server);
  std::unique_ptr<ServerStore> MakeStore();
  /// Says where the servers are kept, and warns when the store cannot be reached yet.
  void ReportStore();

  RegistryOptions options_;
  engine::Logger log_{"registry"};
  RegistryMetrics metrics_;
  ServerStore* store_ = nullptr;  ///< owned by api_
  RegistryApi api_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<StaticSite> site_;
  /// Slow or crowding peers can be many: one line about them every 10 s.
  WarningThrottle shedWarnings_{std::chrono::seconds(10)};
  std::thread listener_;
  std::atomic<bool> listenerEnded_{false};
  int boundPort_ = 0;
};

}  // namespace skiprock::registry
