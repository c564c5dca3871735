#pragma once
// Serves GET /metrics over plain HTTP on a thread of its own (cpp-httplib):
//
//   MetricsServer server({"127.0.0.1", 9100}, [&] { return std::optional<std::string>(Collect()); });
//   if (auto error = server.Start()) { ...; }
//
// The collector runs on the server's thread for each scrape; nothing (an empty optional) answers
// 503, for a process that cannot say now. Anything else is 404. The port is meant for a private
// network or this machine: it carries no secret, but it tells how busy the process is.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace skiprock::metrics {

struct MetricsServerOptions {
  std::string bind = "127.0.0.1";
  int port = 0;  ///< 0: any free port (see MetricsServer::Port)
};

class MetricsServer {
 public:
  using Collector = std::function<std::optional<std::string>()>;

  MetricsServer(MetricsServerOptions options, Collector collect);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  /// Binds and starts serving; a reason when it could not.
  std::optional<std::string> Start();
  void Stop();
  int Port() const { return port_; }

 private:
  MetricsServerOptions options_;
  Collector collect_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;
};

}  // namespace skiprock::metrics
