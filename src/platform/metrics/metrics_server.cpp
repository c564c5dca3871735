/*
 * Runs an HTTP server on its own thread and answers /metrics with whatever the collector returns.
 * Start configures and binds the server on the caller's thread, hands it to the new thread, and
 * waits until it is listening or has given up. Stop undoes this in reverse and also serves the
 * destructor.
 */
#include "platform/metrics/metrics_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>

#include "platform/metrics/metrics_text.h"

namespace skiprock::metrics {
namespace {

// No SO_REUSEPORT (cpp-httplib's default): a second process must not share the port unseen.
void ListeningSocketOptions(socket_t sock) {
  // Lets a restarted process bind the port while connections of the previous one linger in
  // TIME_WAIT.
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// A scraper asks once every few seconds: two threads are plenty, and a crowd of connections to the
// port cannot take more from the process.
constexpr size_t kThreads = 2;

}  // namespace

MetricsServer::MetricsServer(MetricsServerOptions options, Collector collect)
    : options_(std::move(options)), collect_(std::move(collect)) {}

MetricsServer::~MetricsServer() { Stop(); }

std::optional<std::string> MetricsServer::Start() {
  if (server_) return "already started";
  // Process-wide: writing to a connection the scraper has closed then returns an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server->set_socket_options(&ListeningSocketOptions);
  server->set_read_timeout(2, 0);
  server->set_write_timeout(2, 0);
  server->set_keep_alive_timeout(5);
  server->set_payload_max_length(1024);
  server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    std::optional<std::string> body = collect_();
    if (!body) {
      res.status = 503;
      res.set_content("metrics not available now\n", "text/plain");
      return;
    }
    res.set_content(std::move(*body), kTextContentType);
  });
  server->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("internal error\n", "text/plain");
  });

  if (options_.port == 0) {
    port_ = server->bind_to_any_port(options_.bind);
    if (port_ <= 0) return "cannot bind " + options_.bind;
  } else {
    if (!server->bind_to_port(options_.bind, options_.port)) {
      return "cannot bind " + options_.bind + ":" + std::to_string(options_.port);
    }
    port_ = options_.port;
  }
  // Both members are set before the thread starts: it uses server_, and an ended_ left true by an
  // earlier run would end the wait below too soon. Until here a failed bind leaves server_ empty,
  // so Start can be called again.
  server_ = std::move(server);
  ended_ = false;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    ended_ = true;
  });
  while (!server_->is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    Stop();
    return "cannot listen on " + options_.bind;
  }
  return std::nullopt;
}

void MetricsServer::Stop() {
  // An empty server_ means nothing runs, so repeated calls return here. The join must precede the
  // reset, because the thread is still inside server_ until listening ends.
  if (!server_) return;
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

}  // namespace skiprock::metrics
