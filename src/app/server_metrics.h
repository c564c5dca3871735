#pragma once
// The dedicated server's /metrics: what its layers already count (the networking layer's traffic,
// drops and refusals, the transport's refusals, the match manager's players and clock), plus the
// frame and tick times and the matches started and ended, which the server's loop sees. Everything
// is read on the frame loop's thread, at a scrape, through GameThreadScrape.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_timing.h"
#include "app/game_thread_scrape.h"
#include "platform/metrics/metrics_server.h"

namespace skiprock::game {
class GameManager;
}
namespace skiprock::net {
class CompositeTransport;
class NetworkManager;
class EnetTransport;
class WebSocketTransport;
}  // namespace skiprock::net

namespace skiprock::app {

class ServerMetrics {
 public:
  /// The transports a server listens on: its doors, each connection labelled by the door it came
  /// through. `enet` and `webSocket` may be null; `timing` was added to the world around its other
  /// systems.
  struct Doors {
    const net::CompositeTransport* all = nullptr;
    const net::EnetTransport* enet = nullptr;
    const net::WebSocketTransport* webSocket = nullptr;
  };
  ServerMetrics(game::GameManager& gm, net::NetworkManager& net, Doors doors, const FrameTiming& timing);
  ~ServerMetrics();

  /// Serves /metrics on `options`; a reason when it cannot.
  std::optional<std::string> Start(const metrics::MetricsServerOptions& options);
  int Port() const { return server_ ? server_->Port() : 0; }

  /// Once per frame, on the frame loop's thread, after the worlds stepped.
  void AfterFrame();

  /// Every family, as of now (frame loop's thread only).
  std::string Collect() const;

 private:
  game::GameManager& gm_;
  net::NetworkManager& net_;
  Doors doors_;
  const FrameTiming& timing_;
  GameThreadScrape scrape_;
  std::unique_ptr<metrics::MetricsServer> server_;
  bool wasPlaying_ = false;
  uint64_t matchesStarted_ = 0;
  uint64_t matchesEnded_ = 0;
};

}  // namespace skiprock::app
