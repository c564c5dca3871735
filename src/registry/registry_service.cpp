#include "registry/registry_service.h"

#include <httplib.h>
#include <sys/socket.h>

#include <csignal>

#include "registry/bounded_http_server.h"
#include "registry/memory_server_store.h"
#include "registry/redis_server_store.h"
#include "registry/static_site.h"

namespace skiprock::registry {

namespace {

// cpp-httplib's default adds SO_REUSEPORT, which would let a second registry share the port and
// silently split the servers between two stores. SO_REUSEADDR alone still allows a quick restart.
void ListeningSocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

bool IsLoopbackBind(const std::string& bind) {
  return bind == "localhost" || bind == "::1" || bind.rfind("127.", 0) == 0;
}

void Answer(const ApiReply& reply, httplib::Response& res) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType.c_str());
}

/// A route's handler that counts its answer and the time it took.
template <class Handle>
auto Counted(RegistryMetrics& metrics, Route route, Handle handle) {
  return [&metrics, route, handle](const httplib::Request& req, httplib::Response& res) {
    const auto began = std::chrono::steady_clock::now();
    handle(req, res);
    metrics.Request(route, res.status, std::chrono::steady_clock::now() - began);
  };
}

}  // namespace

std::optional<std::string> RegistryOptions::Validate() const {
  if (bind.empty()) return "bind address is empty";
  if (port < 0 || port > 65535) return "port must be 0..65535";
  if (certFile.empty() != keyFile.empty()) return "TLS needs both a certificate file and a key file";
  // Without a token anyone who reaches the registry fills its table and picks the addresses that
  // players are sent to; on loopback (a demo, a test) only this machine can.
  if (token.empty() && !open && !IsLoopbackBind(bind)) {
    return "listening on " + bind + " needs a registration token; start with --open to let any host register";
  }
  if (maxServers == 0) return "max servers must be positive";
  if (maxConnections == 0 || maxConnectionsPerAddress == 0) return "max connections must be positive";
  if (requestDeadline.count() <= 0) return "the request deadline must be positive";
  if (keepAliveTimeout.count() <= 0 || keepAliveMaxRequests == 0) return "keep-alive settings must be positive";
  if (readTimeout.count() <= 0 || writeTimeout.count() <= 0) return "timeouts must be positive";
  if (maxRequestBytes < 1024 || maxRequestBytes < maxBodyBytes) return "max request bytes too small";
  if (storeTimeout.count() <= 0 || seatHold.count() <= 0) return "store timeout and seat hold must be positive";
  if (!IsMemoryStore(store)) {
    RedisUrlResult parsed = ParseRedisUrl(store);
    if (!parsed.endpoint) return "store: " + parsed.error;
    if (!storePassword.empty() && !parsed.endpoint->password.empty()) {
      return "store: the password is given both in the address and in the store password; keep one";
    }
  }
  return std::nullopt;
}

std::optional<RedisEndpoint> RegistryOptions::RedisStore() const {
  if (IsMemoryStore(store)) return std::nullopt;
  std::optional<RedisEndpoint> endpoint = ParseRedisUrl(store).endpoint;
  if (endpoint && endpoint->password.empty()) endpoint->password = storePassword;
  return endpoint;
}

RegistryService::RegistryService(RegistryOptions options, std::unique_ptr<ServerStore> store)
    : options_(std::move(options)),
      store_(store ? store.get() : nullptr),
      api_(store ? std::move(store) : MakeStore(), options_.maxServers, options_.token, options_.clock, log_) {
  api_.SetJoinKey(options_.joinKey);
  metrics_.SetSeatHold(options_.seatHold);
  api_.CountInto(&metrics_);
}

std::string RegistryService::MetricsText() const {
  metrics::MetricsText out;
  metrics_.Write(out, options_.clock ? options_.clock() : Clock::now());
  return out.Take();
}

std::unique_ptr<ServerStore> RegistryService::MakeStore() {
  std::unique_ptr<ServerStore> made;
  // Options that Validate refuses get the memory store here; Start refuses them before serving.
  std::optional<RedisEndpoint> redis = options_.Validate() ? std::nullopt : options_.RedisStore();
  if (redis) {
    RedisStoreOptions storeOptions;
    storeOptions.endpoint = *redis;
    storeOptions.timeout = options_.storeTimeout;
    storeOptions.maxServers = options_.maxServers;
    storeOptions.seatHold = options_.seatHold;
    made = std::make_unique<RedisServerStore>(std::move(storeOptions), log_);
  } else {
    made = std::make_unique<InMemoryServerStore>(options_.maxServers, options_.clock, options_.seatHold);
  }
  store_ = made.get();
  return made;
}

void RegistryService::ReportStore() {
  auto* redis = dynamic_cast<RedisServerStore*>(store_);
  if (!redis) return;
  const RedisEndpoint& endpoint = redis->Options().endpoint;
  log_.Info("servers kept in {} (shared with every registry on it)", endpoint.Describe());
  if (!endpoint.password.empty() && !endpoint.IsLoopback()) {
    log_.Warn("the store password travels unencrypted to {}: keep Redis on a private network or tunnel it",
              endpoint.host);
  }
  try {
    redis->Check();
  } catch (const StoreUnavailable& error) {
    log_.Warn("store {} not reachable yet ({}): answering 503 until it is", endpoint.Describe(), error.what());
  }
}

RegistryService::~RegistryService() { Stop(); }

void RegistryService::Configure(httplib::Server& server) {
  // Without TCP_NODELAY a kept-alive connection waits on delayed ACKs for every reply.
  server.set_tcp_nodelay(true);  // on the listening socket; accepted ones get it too
  server.set_socket_options(&ListeningSocketOptions);
  server.set_keep_alive_timeout(static_cast<time_t>(options_.keepAliveTimeout.count()));
  server.set_keep_alive_max_count(options_.keepAliveMaxRequests);
  server.set_read_timeout(static_cast<time_t>(options_.readTimeout.count()));
  server.set_write_timeout(static_cast<time_t>(options_.writeTimeout.count()));
  server.set_payload_max_length(options_.maxBodyBytes);

  server.Get("/api/util/set_server",
             Counted(metrics_, Route::SetServer, [this](const httplib::Request& req, httplib::Response& res) {
               Answer(api_.SetServer(req.params, req.remote_addr, req.get_header_value("Authorization")), res);
             }));
  server.Get("/api/util/get_server",
             Counted(metrics_, Route::GetServer,
                     [this](const httplib::Request&, httplib::Response& res) { Answer(api_.GetServer(), res); }));
  server.Get("/api/util/server_list",
             Counted(metrics_, Route::ServerList,
                     [this](const httplib::Request&, httplib::Response& res) { Answer(api_.ServerList(), res); }));
  // Anything else (no such route, a bad method): counted, with the library's own answer.
  server.set_error_handler(
      [this](const httplib::Request&, httplib::Response& res) { metrics_.Request(Route::Other, res.status, {}); });
  // The page after the API, so that no file name can shadow a call.
  if (site_) site_->Mount(server);
  // cpp-httplib would otherwise put the exception's text in a reply header.
  server.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      log_.Error("request failed: {}", e.what());
    } catch (...) {
      log_.Error("request failed");
    }
    res.status = 500;
    res.set_content("internal error", "text/plain");
  });
}

std::optional<std::string> RegistryService::Start() {
  if (server_) return "already started";
  if (auto reason = options_.Validate()) return reason;
  if (!options_.webRoot.empty()) {
    if (auto reason = StaticSite::Load(options_.webRoot, &site_)) return "web site: " + *reason;
    log_.Info("serving the page from {} ({} files)", options_.webRoot, site_->FileCount());
  }
  // A peer that closes its connection while a reply is being written must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  ConnectionLimits limits;
  limits.maxRequestBytes = options_.maxRequestBytes;
  limits.maxConnections = options_.maxConnections;
  limits.maxConnectionsPerAddress = options_.maxConnectionsPerAddress;
  limits.requestDeadline = options_.requestDeadline;
  limits.onShed = [this](const std::string& address, const char* why) {
    if (uint64_t held = 0; shedWarnings_.Allow(Clock::now(), held)) {
      log_.Warn("connection from {} closed: {} ({} more since the last such line)", address, why, held);
    }
  };
  std::unique_ptr<httplib::Server> server =
      Tls() ? MakeBoundedTlsServer(options_.certFile, options_.keyFile, limits) : MakeBoundedServer(limits);
  if (!server->is_valid()) return "cannot load the TLS certificate or key";
  Configure(*server);

  if (options_.port == 0) {
    boundPort_ = server->bind_to_any_port(options_.bind);
    if (boundPort_ <= 0) return "cannot bind " + options_.bind;
  } else {
    if (!server->bind_to_port(options_.bind, options_.port)) {
      return "cannot bind " + options_.bind + ":" + std::to_string(options_.port);
    }
    boundPort_ = options_.port;
  }
  WidenListenBacklog(*server);

  ReportStore();
  if (!api_.TokenConfigured()) {
    log_.Warn("no registration token configured: any host may register game servers");
  }
  server_ = std::move(server);
  listenerEnded_ = false;
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listenerEnded_ = true;
  });
  // stop() only takes effect once the accept loop runs, so Start returns only then.
  while (!server_->is_running() && !listenerEnded_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    Stop();
    return "cannot listen on " + options_.bind;
  }
  log_.Info("registry listening on {}:{} ({})", options_.bind, boundPort_, Tls() ? "https" : "http");
  return std::nullopt;
}

void RegistryService::Stop() {
  if (!server_) return;
  server_->stop();
  if (listener_.joinable()) listener_.join();
  server_.reset();
  log_.Info("registry stopped");
}

}  // namespace skiprock::registry
