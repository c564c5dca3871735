#include "registry/registry_service.h"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>

#include "registry/connection_pool.h"
#include "registry/memory_server_store.h"

namespace skiprock::registry {

namespace {

// cpp-httplib listens with a backlog of 5, too short for a burst of new connections.
constexpr int kListenBacklog = 1024;

/// Gives access to the listening socket of a cpp-httplib server.
template <class Base>
class TunedServer final : public Base {
 public:
  using Base::Base;
  void WidenBacklog() { ::listen(this->svr_sock_, kListenBacklog); }
};

// cpp-httplib's stop() waits until every kept-alive connection has been idle for the whole keep-alive
// timeout. Shutting down the sockets accepted on our port ends those waits at once.
void ShutDownAcceptedConnections(int port) {
  DIR* fds = ::opendir("/proc/self/fd");
  if (!fds) return;
  while (dirent* item = ::readdir(fds)) {
    char* end = nullptr;
    const long fd = std::strtol(item->d_name, &end, 10);
    if (end == item->d_name || *end != '\0' || fd == ::dirfd(fds)) continue;
    sockaddr_storage local{};
    socklen_t length = sizeof(local);
    int listening = 0;
    socklen_t flagLength = sizeof(listening);
    if (::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagLength) != 0 || listening) {
      continue;
    }
    int localPort = -1;
    if (local.ss_family == AF_INET) localPort = ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
    if (local.ss_family == AF_INET6) localPort = ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port);
    if (localPort == port) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  ::closedir(fds);
}

// cpp-httplib's default adds SO_REUSEPORT, which would let a second registry share the port and
// silently split the servers between two stores. SO_REUSEADDR alone still allows a quick restart.
void ListeningSocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

void Answer(const ApiReply& reply, httplib::Response& res) {
  res.status = reply.status;
  res.set_content(reply.body, reply.contentType.c_str());
}

}  // namespace

std::optional<std::string> RegistryOptions::Validate() const {
  if (bind.empty()) return "bind address is empty";
  if (port < 0 || port > 65535) return "port must be 0..65535";
  if (certFile.empty() != keyFile.empty()) return "TLS needs both a certificate file and a key file";
  if (maxServers == 0) return "max servers must be positive";
  if (maxConnections == 0) return "max connections must be positive";
  if (keepAliveTimeout.count() <= 0 || keepAliveMaxRequests == 0) return "keep-alive settings must be positive";
  if (readTimeout.count() <= 0 || writeTimeout.count() <= 0) return "timeouts must be positive";
  return std::nullopt;
}

RegistryService::RegistryService(RegistryOptions options, std::unique_ptr<ServerStore> store)
    : options_(std::move(options)),
      api_(store ? std::move(store) : std::make_unique<InMemoryServerStore>(options_.maxServers), options_.token,
           options_.clock, log_) {}

RegistryService::~RegistryService() { Stop(); }

void RegistryService::Configure(httplib::Server& server) {
  // Without TCP_NODELAY a kept-alive connection waits on delayed ACKs for every reply.
  server.set_tcp_nodelay(true);
  server.set_socket_options(&ListeningSocketOptions);
  server.set_keep_alive_timeout(static_cast<time_t>(options_.keepAliveTimeout.count()));
  server.set_keep_alive_max_count(options_.keepAliveMaxRequests);
  server.set_read_timeout(static_cast<time_t>(options_.readTimeout.count()));
  server.set_write_timeout(static_cast<time_t>(options_.writeTimeout.count()));
  server.set_payload_max_length(options_.maxBodyBytes);
  const size_t maxConnections = options_.maxConnections;
  server.new_task_queue = [maxConnections] { return new ConnectionPool(maxConnections); };

  server.Get("/api/util/set_server", [this](const httplib::Request& req, httplib::Response& res) {
    Answer(api_.SetServer(req.params, req.remote_addr, req.get_header_value("Authorization")), res);
  });
  server.Get("/api/util/get_server",
             [this](const httplib::Request&, httplib::Response& res) { Answer(api_.GetServer(), res); });
  server.Get("/api/util/server_list",
             [this](const httplib::Request&, httplib::Response& res) { Answer(api_.ServerList(), res); });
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
  // A peer that closes its connection while a reply is being written must not end the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<httplib::Server> server;
  if (Tls()) {
    auto tls = std::make_unique<TunedServer<httplib::SSLServer>>(options_.certFile.c_str(), options_.keyFile.c_str());
    if (!tls->is_valid()) return "cannot load the TLS certificate or key";
    server = std::move(tls);
  } else {
    server = std::make_unique<TunedServer<httplib::Server>>();
  }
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
  if (Tls()) {
    static_cast<TunedServer<httplib::SSLServer>&>(*server).WidenBacklog();
  } else {
    static_cast<TunedServer<httplib::Server>&>(*server).WidenBacklog();
  }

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
  ShutDownAcceptedConnections(boundPort_);
  if (listener_.joinable()) listener_.join();
  server_.reset();
  log_.Info("registry stopped");
}

}  // namespace skiprock::registry
