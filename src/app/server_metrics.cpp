/*
 * Turns the running match and its network into metrics text, one scrape at a time. The metrics
 * server's handler puts its request to scrape_ and waits; AfterFrame, called by the server's loop,
 * first updates the match counts and then lets Collect answer. The match counts are kept here,
 * found by comparing the game status with that of the frame before, while the other figures are
 * read from their owners when asked for.
 */
#include "app/server_metrics.h"

#include <array>

#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "platform/metrics/metrics_text.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::app {
namespace {

/// How long a scrape waits for the frame loop; past it, the loop is stalled and the scrape says so.
constexpr std::chrono::seconds kScrapeWait{1};

}  // namespace

// Keeps references and plain pointers and owns none of them, so the manager, the network, the
// doors and the timing must outlive this object. RunServer destroys it before it shuts the network
// down.
ServerMetrics::ServerMetrics(game::GameManager& gm, net::NetworkManager& net, Doors doors, const FrameTiming& timing)
    : gm_(gm), net_(net), doors_(doors), timing_(timing) {}

ServerMetrics::~ServerMetrics() {
  // The handler uses `this` and scrape_, so the server stops before the members go. It is null if
  // Start was never called.
  if (server_) server_->Stop();
}

std::optional<std::string> ServerMetrics::Start(const metrics::MetricsServerOptions& options) {
  server_ = std::make_unique<metrics::MetricsServer>(options, [this] { return scrape_.Ask(kScrapeWait); });
  return server_->Start();
}

void ServerMetrics::AfterFrame() {
  const bool playing = gm_.GameStatus == game::GameStatus::Playing;
  // Counts the change into Playing, not the frames spent in it. wasPlaying_ begins as false, so a
  // match already running at the first call counts as started.
  if (playing && !wasPlaying_) ++matchesStarted_;
  // A match that leaves Playing before its full time is not counted here, so three started and two
  // ended can mean one cut short. RunServer's loop tests for the end in the same way.
  if (!playing && wasPlaying_ && gm_.GameTimer() >= static_cast<float>(game::GameConfig::GameTime)) ++matchesEnded_;
  wasPlaying_ = playing;
  // Serving comes last so that a scrape sees this frame's changes in the counts.
  scrape_.Serve([this] { return Collect(); });
}

std::string ServerMetrics::Collect() const {
  metrics::MetricsText out;
  // Counts are written as double, which is exact for whole numbers up to 2^53.
  out.Counter("skiprock_matches_started_total", "Matches started", static_cast<double>(matchesStarted_));
  out.Counter("skiprock_matches_ended_total", "Matches played to their end", static_cast<double>(matchesEnded_));
  out.Gauge("skiprock_match_clock_seconds", "Elapsed time of the running match", gm_.GameTimer());
  out.Gauge("skiprock_players", "Players registered in the match (people and bots alike)", gm_.GetPlayerCount());
  // Door 0 is ENet, door 1 (when there is one) WebSocket.
  std::array<size_t, net::CompositeTransport::kMaxDoors> byDoor{};
  // Without a composite transport each client counts as door 0. Fill bots and the recorder come
  // through doors of their own, whose slots are filled but not written out, so the connections
  // shown can be fewer than the clients.
  for (net::ClientId client : net_.ConnectedClientIds()) {
    const size_t door = doors_.all != nullptr ? doors_.all->DoorOf(net_.ConnectionOf(client)) : 0;
    ++byDoor[door];
  }
  constexpr const char* kConnectionsHelp = "Approved client connections, by transport";
  out.Gauge("skiprock_connections", kConnectionsHelp, static_cast<double>(byDoor[0]), {{"transport", "enet"}});
  // The pointer decides, not the count: without a WebSocket door, slot 1 may belong to the bots,
  // and they must not appear as websocket.
  if (doors_.webSocket != nullptr) {
    out.Gauge("skiprock_connections", kConnectionsHelp, static_cast<double>(byDoor[1]), {{"transport", "websocket"}});
  }

  out.Counter("skiprock_resumes_total", "Sessions a client took up again with its resume token",
              static_cast<double>(net_.ResumeCount()));

  // Read once, so that the figures below belong to the same moment.
  const net::NetworkCounters totals = net_.Totals();
  out.Counter("skiprock_network_received_bytes_total", "Bytes received from clients (as they came, compressed)",
              static_cast<double>(totals.bytesIn));
  out.Counter("skiprock_network_sent_bytes_total", "Bytes sent to clients (as they went, compressed)",
              static_cast<double>(totals.bytesOut));
  out.Counter("skiprock_network_received_messages_total", "Messages received from clients",
              static_cast<double>(totals.messagesIn));
  out.Counter("skiprock_network_sent_messages_total", "Messages sent to clients",
              static_cast<double>(totals.messagesOut));
  constexpr const char* kDroppedHelp =
      "Messages dropped: malformed or not allowed (rejected), or not taken by the transport (unsent)";
  // `dropped` includes `unsent`, so it is split to count no message twice: 7 dropped with 2 unsent
  // gives 5 rejected and 2 unsent. This relies on `unsent` never exceeding `dropped`.
  out.Counter("skiprock_network_dropped_messages_total", kDroppedHelp,
              static_cast<double>(totals.dropped - totals.unsent), {{"reason", "rejected"}});
  out.Counter("skiprock_network_dropped_messages_total", kDroppedHelp, static_cast<double>(totals.unsent),
              {{"reason", "unsent"}});

  constexpr const char* kRefusedHelp = "Connections refused, by reason";
  const auto refusals = net_.Refusals();
  // The index serves as the RefusalReason value, so the array must follow the enum's order from 0.
  // Reasons with a count of zero are written too.
  for (size_t i = 0; i < refusals.size(); ++i) {
    out.Counter("skiprock_connections_refused_total", kRefusedHelp, static_cast<double>(refusals[i]),
                {{"reason", net::RefusalReasonName(static_cast<net::RefusalReason>(i))}});
  }
  // The transports' own refusals join the same family under further reasons; a door that is absent
  // leaves its series out instead of showing 0.
  if (doors_.enet != nullptr) {
    out.Counter("skiprock_connections_refused_total", kRefusedHelp, static_cast<double>(doors_.enet->connectsRefused()),
                {{"reason", "per_address"}});
  }
  if (doors_.webSocket != nullptr) {
    out.Counter("skiprock_connections_refused_total", kRefusedHelp,
                static_cast<double>(doors_.webSocket->guardCounters().refusedAtCapacity),
                {{"reason", "websocket_capacity"}});
  }

  // Both histograms need FrameTiming's front and back systems in the world, which RunServer adds
  // before it starts the metrics.
  out.Histogram("skiprock_frame_duration_seconds", "Wall time of one frame of the match", timing_.frames());
  out.Histogram("skiprock_tick_duration_seconds", "Wall time of one fixed physics tick", timing_.ticks());
  return out.Take();
}

}  // namespace skiprock::app
