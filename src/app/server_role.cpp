#include "app/server_role.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agones_link.h"
#include "app/fill_bots.h"
#include "app/match_recorder.h"
#include "app/net_sim_option.h"
#include "app/number_flags.h"
#include "app/registry_client_options.h"
#include "app/role.h"
#include "app/server_metrics.h"
#include "app/stop_signal.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/world.h"
#include "platform/http/curl_http_client.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/websocket_transport.h"
#include "platform/tokens/join_token.h"
#include "platform/tokens/secret_value.h"

namespace skiprock::app {

namespace {

/// How long, in wall time, the clients have after the last match to take their result and leave
/// (the connection timeout: a client silent for that long is gone anyway).
constexpr std::chrono::seconds kLastResultWait{5};

struct ServerOptions {
  int port = -1;    // -1: the settings' port; 0: any free port (printed once it listens)
  int wsPort = -2;  // -2: the settings' (-1 there: the same number as the UDP port; 0: off)
  std::string tlsCert;
  std::string tlsKey;
  std::string netSim;
  std::string bind = "0.0.0.0";
  double speed = 1.0;
  uint64_t seed = 1;
  std::string registry;
  std::string mapFile;
  double restartPause = -1.0;      // < 0: the settings' pause
  int matches = 0;                 // 0: forever
  double statusEvery = 2.0;        // wall seconds between status lines
  int fillBots = -1;               // < 0: the settings' server.fill_bots
  std::string recordDir;           // empty: no recording
  std::optional<int> metricsPort;  // 0: any free port; none: the settings' (0 there: off)
  std::optional<std::string> metricsBind;
  bool agones = false;  // also on when AGONES_SDK_HTTP_PORT is set
};

/// With Agones and a registry, the heartbeat waits this long at most for the public address.
constexpr std::chrono::seconds kAddressWait{10};

// One line for people and for the demo: the clock, the players and the top of the ranking.
void PrintStatus(game::GameManager& gm) {
  std::vector<std::pair<int, float>> shares;
  if (gm.BattleMap != nullptr) {
    for (const auto& [index, clientId] : gm.ClientIdDic())
      shares.emplace_back(index, gm.BattleMap->GetPlayerMapCapture(index));
  }
  std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string top;
  for (const auto& [index, share] : shares) {
    if (!top.empty()) top += ",";
    top += std::to_string(index) + ":" + std::to_string(share);
  }
  // Balls in flight on the whole field: how a launch shows that it reached the server.
  int balls = 0;
  for (const auto& [clientId, player] : gm.PlayersDic()) balls += player != nullptr ? player->BallCount() : 0;
  std::printf("STATUS clock=%.1f players=%d bots=%d top=%s balls=%d\n", gm.GameTimer(), gm.GetPlayerCount(),
              gm.GetBotCount(), top.c_str(), balls);
  std::fflush(stdout);
}

// The final field, one status byte per brick in map order, as hex.
void PrintField(game::GameManager& gm) {
  if (gm.BattleMap == nullptr) return;
  static const char* kHex = "0123456789abcdef";
  std::string hex;
  for (uint8_t s : gm.BattleMap->_bricksStatus.Values()) {
    hex += kHex[s >> 4];
    hex += kHex[s & 15];
  }
  std::printf("FIELD %s\n", hex.c_str());
  PrintStatus(gm);
  std::printf("MATCH_END\n");
  std::fflush(stdout);
}

int RunServer(const RoleContext& context, const ServerOptions& options) {
  const Settings& settings = context.settings;
  engine::FrameLoopOptions loop;
  loop.speed = options.speed;
  if (const auto why = loop.Validate()) {
    std::fprintf(stderr, "skiprock server: --speed: %s\n", why->c_str());
    return 2;
  }
  const int port = options.port >= 0 ? options.port : settings.server.port;
  // The WebSocket door: none (0), the same number as the UDP port (-1; with port 0 any free one
  // too), or its own.
  const int wsSetting = options.wsPort != -2 ? options.wsPort : settings.server.ws_port;
  std::optional<uint16_t> wsPort;
  if (wsSetting > 0) wsPort = static_cast<uint16_t>(wsSetting);
  const bool webSocket = wsSetting != 0;
  const std::string tlsCert = options.tlsCert.empty() ? settings.server.tls_cert : options.tlsCert;
  const std::string tlsKey = options.tlsKey.empty() ? settings.server.tls_key : options.tlsKey;
  if (tlsCert.empty() != tlsKey.empty()) {
    std::fprintf(stderr, "skiprock server: --tls-cert and --tls-key go together (both or neither)\n");
    return 2;
  }
  if (!tlsCert.empty() && !webSocket) {
    std::fprintf(stderr, "skiprock server: a TLS certificate is for the WebSocket port, which --ws-port 0 turns off\n");
    return 2;
  }
  game::MapLayout layout;
  try {
    layout = options.mapFile.empty() ? game::DefaultMap() : game::LoadMapFile(options.mapFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skiprock server: %s\n", e.what());
    return 2;
  }
  const double restartPause = options.restartPause >= 0 ? options.restartPause : settings.server.restart_pause_s;
  const int fillTarget = options.fillBots >= 0 ? options.fillBots : settings.server.fill_bots;
  // Declared before the world: the bots' door on the server's transport belongs to it.
  std::optional<FillBots> fill;
  if (fillTarget > 0) fill.emplace(fillTarget, layout, options.seed);
  std::optional<MatchRecorder> recorder;
  if (!options.recordDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.recordDir, ec);
    if (ec || !std::filesystem::is_directory(options.recordDir)) {
      std::fprintf(stderr, "skiprock server: --record: cannot make the directory %s\n", options.recordDir.c_str());
      return 2;
    }
    recorder.emplace(options.recordDir, options.seed, MapDigest(layout));
  }

  std::optional<AgonesLink> agones;
  if (options.agones || AgonesEnvironment()) {
    const int sdkPort = AgonesSdkPort();
    if (sdkPort == 0) {
      std::fprintf(stderr, "skiprock server: AGONES_SDK_HTTP_PORT must be a port in 1..65535\n");
      return 2;
    }
    agones.emplace(AgonesLinkOptions{sdkPort});
    agones->Start();
  }
  const int metricsPort = options.metricsPort ? *options.metricsPort : settings.server.metrics_port;
  const bool withMetrics = options.metricsPort.has_value() || settings.server.metrics_port != 0;

  engine::World world("server", options.seed);
  engine::World::Scope scope(world);
  // Frame and tick times need a system ahead of all others and one behind them (this one goes
  // before the world does).
  FrameTiming timing;
  if (withMetrics) timing.AddFront(world);
  auto ui = std::make_unique<game::HeadlessUI>();
  world.SetSingleton<game::Screens>(ui.get());
  net::NetworkManager& net = net::NetworkManager::Of(world);
  net::EnetOptions enet;
  enet.bindAddress = options.bind;
  enet.maxPeersPerAddress = static_cast<size_t>(settings.server.players_per_address);
  // Two doors behind one transport: ENet on UDP, and WebSocket (the browsers') on TCP.
  auto doors = std::make_unique<net::CompositeTransport>();
  const net::WebSocketTransport* webSocketTransport = nullptr;
  auto enetDoor = std::make_unique<net::EnetTransport>(enet);
  const net::EnetTransport* enetTransport = enetDoor.get();
  doors->AddDoor(std::move(enetDoor));
  // Which door is the WebSocket one: others (fill bots, the recorder) add doors of their own.
  std::optional<size_t> wsDoor;
  if (webSocket) {
    wsDoor = doors->DoorCount();
    net::WebSocketOptions ws;
    ws.bindAddress = options.bind;
    ws.maxConnectionsPerAddress = static_cast<size_t>(settings.server.players_per_address);
    ws.tlsCertFile = tlsCert;
    ws.tlsKeyFile = tlsKey;
    auto webSocketDoor = std::make_unique<net::WebSocketTransport>(ws);
    webSocketTransport = webSocketDoor.get();
    doors->AddDoor(std::move(webSocketDoor), wsPort);
  }
  net::CompositeTransport& transport = *doors;
  net.SetTransport(WithNetSim(std::move(doors), options.netSim));
  net.settings().port = static_cast<uint16_t>(port);
  net.settings().resumeGraceSeconds = static_cast<float>(settings.server.resume_grace_s);
  // The handshake's deadlines are game time: at a speed factor they keep their length on the wall
  // clock, since a connect request over a bad link may take a retransmission or two to arrive (and
  // a bot starved for a tenth of a second at x60 would miss one of 5 game seconds).
  net.settings().KeepDeadlinesOnTheWallClock(options.speed);
  game::GameScene scene = game::BuildGameScene(world, layout);
  game::GameManager& gm = *scene.gameManager;
  gm.maxSpectators = settings.server.max_spectators;
  if (fill) fill->Attach(transport, net, gm);
  if (recorder) recorder->Attach(transport, net, gm);
  gm.settings.serverPort = static_cast<uint16_t>(port);
  gm.myIp = settings.server.public_address;  // empty: the registry takes the heartbeat's source
  std::optional<ServerMetrics> metrics;
  if (withMetrics) {
    timing.AddBack(world);
    metrics.emplace(gm, net, ServerMetrics::Doors{&transport, enetTransport, webSocketTransport}, timing);
    const metrics::MetricsServerOptions where{options.metricsBind.value_or(settings.server.metrics_bind), metricsPort};
    if (auto why = metrics->Start(where)) {
      std::fprintf(stderr, "skiprock server: metrics: %s\n", why->c_str());
      return 1;
    }
    world.log().Info("metrics on http://{}:{}/metrics", where.bind, metrics->Port());
    std::printf("METRICS port=%d\n", metrics->Port());
    std::fflush(stdout);
  }
  if (const std::string key = tokens::ResolveSecret(settings.server.join_key).value; !key.empty()) {
    const std::optional<std::string> address =
        settings.server.public_address.empty() ? std::nullopt : std::optional(settings.server.public_address);
    auto verifier = std::make_shared<tokens::JoinTokenVerifier>(key, address, 0);
    net.SetJoinCheck([verifier, address, &net, &gm](net::ClientId client, std::span<const uint8_t> token) {
      // The server's own bots and its recorder come through doors inside this process.
      if (gm.IsBotClient(client) || gm.IsWatcherClient(client)) return std::string();
      // Where the registry offers this server: what the heartbeat reports (an address and port
      // learnt from Agones, the port the kernel chose).
      const uint16_t offeredPort = gm.settings.advertisedPort != 0 ? gm.settings.advertisedPort : net.ListeningPort();
      verifier->SetOffered(gm.myIp.empty() ? address : std::optional(gm.myIp), offeredPort);
      const int64_t now =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
      return tokens::RefusalText(verifier->Check(token, now));
    });
    world.log().Info("join tokens required: only players the registry sent are admitted");
  }

  const std::string registry = options.registry.empty() ? std::string() : options.registry;
  if (!registry.empty()) {
    const http::HttpClientOptions http = RegistryClientOptions(settings);
    if (auto why = http.Validate()) {
      std::fprintf(stderr, "skiprock server: registry client: %s\n", why->c_str());
      return 2;
    }
    gm.httpClient = std::make_shared<http::CurlHttpClient>(http);
    gm.settings.registryBaseUrl = registry;
  }

  gm.StartServer();
  if (!net.IsListening()) {
    std::fprintf(stderr, "skiprock server: cannot listen on port %d (the line above says which door and why)\n", port);
    return 1;
  }
  world.log().Info("listening on port {} at speed x{}", net.ListeningPort(), options.speed);
  const uint16_t wsListening = wsDoor ? transport.DoorPort(*wsDoor) : 0;
  if (wsDoor) {
    world.log().Info("WebSocket ({}) on TCP port {}, path /play", tlsCert.empty() ? "ws" : "wss", wsListening);
    gm.settings.webSocketPort = wsListening;
    gm.settings.webSocketSecure = !tlsCert.empty();
    gm.settings.publicHost = settings.server.public_host;
  }
  // Whoever started this server with --port 0 reads the ports it got from here.
  std::printf("READY server port=%d ws_port=%d\n", net.ListeningPort(), wsListening);
  std::fflush(stdout);
  if (fill) world.log().Info("bots fill each match up to {} players while people play", fillTarget);
  if (agones) agones->Ready();
  // Under Agones the registry must hear the fleet's public address, not the pod's: the heartbeat
  // waits for it a while.
  const auto heartbeatDue = std::chrono::steady_clock::now() + (agones ? kAddressWait : std::chrono::seconds(0));
  bool heartbeatStarted = false;
  auto startHeartbeat = [&] {
    if (heartbeatStarted || !gm.httpClient) return;
    heartbeatStarted = true;
    gm.StartHeartbeat();
  };
  if (!agones) startHeartbeat();

  std::atomic<bool>& stop = StopFlagOnSignals();
  int matchesDone = 0;
  bool wasPlaying = true;
  float endedAt = -1.0f;  // game time of the last match end while a restart is due
  // After the last match: when it ended (wall clock), while the clients still take their result.
  std::optional<std::chrono::steady_clock::time_point> lastEndedAt;
  auto lastStatus = std::chrono::steady_clock::now();
  engine::FrameLoop(loop).Run({&world}, stop, [&] {
    if (fill) fill->Step(loop.frameStep);
    if (recorder) recorder->Step(world.time());
    if (metrics) metrics->AfterFrame();
    if (agones) {
      agones->Frame(gm.GetPlayerCount(), gm.GameTimer());
      if (std::optional<PublicAddress> address = agones->TakeAddress()) {
        gm.myIp = address->address;
        gm.settings.advertisedPort = static_cast<uint16_t>(address->port);
        startHeartbeat();
      } else if (!heartbeatStarted && gm.httpClient && std::chrono::steady_clock::now() >= heartbeatDue) {
        world.log().Warn("agones: no public address after {} s; registering with the address the registry sees",
                         kAddressWait.count());
        startHeartbeat();
      }
    }
    const bool playing = gm.GameStatus == game::GameStatus::Playing;
    if (wasPlaying && !playing && gm.GameTimer() >= static_cast<float>(game::GameConfig::GameTime)) {
      PrintField(gm);
      ++matchesDone;
      endedAt = world.time();
      if (options.matches > 0 && matchesDone >= options.matches) {
        endedAt = -1.0f;
        lastEndedAt = std::chrono::steady_clock::now();
        if (agones) agones->Shutdown();
      }
    }
    wasPlaying = playing;
    // Clients need a moment to see their rank before the match is torn down.
    if (endedAt >= 0.0f && world.time() - endedAt >= static_cast<float>(restartPause)) {
      endedAt = -1.0f;
      gm.WaitToRestartServer();
    }
    const auto now = std::chrono::steady_clock::now();
    // Each client closes its connection once it has the result, so the server stays until they
    // all have: a busy client process may read its last messages much later than a few frames
    // (milliseconds at a high speed factor), and a stop tears down what is still on its way.
    if (lastEndedAt && (!gm.AnyPlayerConnected() || now - *lastEndedAt >= kLastResultWait)) stop.store(true);
    if (std::chrono::duration<double>(now - lastStatus).count() >= options.statusEvery) {
      lastStatus = now;
      PrintStatus(gm);
    }
  });
  metrics.reset();
  net.Shutdown();
  if (recorder) recorder->Step(world.time());  // hears the close and finishes the last file
  world.ClearSingleton<game::Screens>(ui.get());
  return 0;
}

}  // namespace

void AddServerRole(CLI::App& app) {
  auto options = std::make_shared<ServerOptions>();
  CLI::App& role = AddRole(app, "server", "Run a dedicated match server (ENet over UDP and WebSocket over TCP)",
                           [options](const RoleContext& context) { return RunServer(context, *options); });
  role.add_option("--port", options->port,
                  "UDP port to listen on, 0..65535, 0 for any free one (default: server.port, 7777)")
      ->check(WholeNumberFrom(0, 65535));
  role.add_option("--ws-port", options->wsPort,
                  "TCP port of the WebSocket door, 0..65535, 0 for none (default: server.ws_port, else the same number "
                  "as --port)")
      ->check(WholeNumberFrom(0, 65535));
  role.add_option("--tls-cert", options->tlsCert, "Certificate chain (PEM) for wss (default: server.tls_cert)");
  role.add_option("--tls-key", options->tlsKey, "Private key (PEM) for wss (default: server.tls_key)");
  role.add_option("--bind", options->bind,
                  "Address to listen on (default 0.0.0.0; 127.0.0.1 keeps it on this machine)");
  role.add_option("--speed", options->speed, "Speed factor: game seconds per wall second, 0.01..1000 (default 1)")
      ->check(NumberFrom(engine::kMinSpeed, engine::kMaxSpeed));
  role.add_option("--seed", options->seed, "Random seed of the match (default 1)")->check(AnyWholeNumber());
  role.add_option("--registry", options->registry, "Registry base address; starts the registration heartbeat");
  role.add_option("--map", options->mapFile, "Map file (default: the built-in field)");
  AddNetSimOption(role, options->netSim);
  role.add_option("--restart-pause", options->restartPause,
                  "Game seconds between a match end and the restart, 0..3600 (default: server.restart_pause_s)")
      ->check(NumberFrom(0, 3600));
  role.add_option("--matches", options->matches, "Stop after this many matches, 0..1000000 (default 0: never)")
      ->check(WholeNumberFrom(0, 1'000'000));
  role.add_option("--fill-bots", options->fillBots,
                  "Fill each match with bots in this process up to this many players while people play, 0..10 "
                  "(default: server.fill_bots, 0: none)")
      ->check(WholeNumberFrom(0, game::GameConfig::MaxPlayer));
  role.add_option("--record", options->recordDir,
                  "Record every match into this directory, one file each (play one back: skiprock replay FILE)");
  role.add_option(
          "--metrics-port", options->metricsPort,
          "Serve /metrics on this TCP port, 0..65535, 0 for any free one (default: server.metrics_port; off when 0)")
      ->check(WholeNumberFrom(0, 65535));
  role.add_option("--metrics-bind", options->metricsBind,
                  "Address of the metrics port (default: server.metrics_bind, 127.0.0.1)");
  role.add_flag("--agones", options->agones,
                "Run as an Agones game server: Ready, Health every 2 s, player labels, Shutdown after the last "
                "match, the public address to the registry (also on when AGONES_SDK_HTTP_PORT is set)");
  role.add_option("--status-every", options->statusEvery, "Wall seconds between status lines, 0.01..3600 (default 2)")
      ->check(NumberFrom(0.01, 3600));
}

}  // namespace skiprock::app
