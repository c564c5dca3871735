/*
 * Sets up the two roles that play in a window: one joins a server, watches a match or waits for
 * matchmaking, the other listens for players itself. Both open the window through OpenClient, put
 * transport and network settings in place, and only then start the game manager, because the
 * connection or the listening socket begins with that call. RunLoop then holds the process until
 * the client's loop returns. An unusable flag gives exit code 2, a window that cannot open gives
 * kNoWindow, a host that cannot listen gives 1 and a signal gives 130.
 */
#include "app/client_role.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/client_options.h"
#include "app/client_transport.h"
#include "app/join_target.h"
#include "app/net_sim_option.h"
#include "app/number_flags.h"
#include "app/player_client.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "game/match/game_manager.h"
#include "game/rules/server_info.h"
#include "platform/engine/log.h"
#include "platform/http/curl_http_client.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
// 128 plus SIGINT (2), as shells report a program ended by Ctrl-C.
constexpr int kInterrupted = 130;

struct ClientOptions {
  std::string connect;
  std::string watch;  // join as a spectator
  std::string registry;
  TransportFlags transport;
  std::string netSim;
  // Created with the options, so it is never null when AddWindowFlags binds the flags to it.
  std::shared_ptr<WindowFlags> window = std::make_shared<WindowFlags>();
};

struct HostOptions {
  // 0 means not given, and RunHost then takes the port from the settings; the flag itself accepts
  // 1 to 65535.
  int port = 0;
  double speed = 1.0;
  std::string bind = "0.0.0.0";
  std::shared_ptr<WindowFlags> window = std::make_shared<WindowFlags>();
};

/// Opens the window and builds the client; prints why not (one line) and gives the exit code.
std::unique_ptr<PlayerClient> OpenClient(const char* role, const WindowFlags& flags, const Settings& settings,
                                         int* exitCode) {
  std::string error;
  // The checks run from cheap to costly: flags, then the presence of a display, then the window
  // itself. The first failure prints its line and sets `exitCode`, which is left untouched on
  // success.
  auto options = MakeWindowOptions(flags, settings, &error);
  if (!options) {
    std::fprintf(stderr, "skiprock %s: %s\n", role, error.c_str());
    *exitCode = kUsageError;
    return nullptr;
  }
  if (std::string why = render::MissingDisplayReason(); !why.empty()) {
    std::fprintf(stderr, "skiprock %s: %s\n", role, why.c_str());
    *exitCode = kNoWindow;
    return nullptr;
  }
  auto client = PlayerClient::Make(*options, game::DefaultMap(), settings, &error);
  if (!client) {
    std::fprintf(stderr, "skiprock %s: cannot open a window: %s\n", role, error.c_str());
    *exitCode = kNoWindow;
  }
  return client;
}

int RunLoop(PlayerClient& client) {
  std::atomic<bool>& stop = StopFlagOnSignals();
  client.Run(stop);
  // Tells the two ways out apart: a set flag means a signal asked for the end, an unset one that
  // the client's loop returned by itself.
  return stop.load() ? kInterrupted : 0;
}

int RunClient(const RoleContext& context, const ClientOptions& options) {
  // Each test adds 0 or 1, so --connect together with --watch makes 2 and is refused. A sum of 0
  // is allowed and leads to the registry from the settings.
  const int targets = !options.connect.empty() + !options.registry.empty() + !options.watch.empty();
  if (targets > 1) {
    std::fprintf(stderr, "skiprock client: give one of --connect HOST:PORT, --watch HOST:PORT and --registry URL\n");
    return kUsageError;
  }
  const bool watching = !options.watch.empty();
  std::string error;
  const std::string registry = options.registry.empty() ? context.settings.registry.base_url : options.registry;
  const std::optional<JoinTarget> target =
      ResolveJoinTarget(watching ? options.watch : options.connect, registry, context.settings, &error);
  if (!target) {
    std::fprintf(stderr, "skiprock client: %s\n", error.c_str());
    return kUsageError;
  }
  const std::optional<Endpoint>& server = target->server;
  // Built before the window opens, so a transport that cannot be made is reported without a window
  // flashing up.
  auto transport = MakeClientTransport(target->door, options.transport, context.settings, &error);
  if (!transport) {
    std::fprintf(stderr, "skiprock client: %s\n", error.c_str());
    return kUsageError;
  }

  int exitCode = 0;
  auto client = OpenClient("client", *options.window, context.settings, &exitCode);
  if (!client) return exitCode;
  // Declared after `client`, so it ends first and the world outlives its scope. It also covers
  // RunLoop below.
  engine::World::Scope scope(client->world());
  game::GameManager& gm = client->gm();
  // For plain ENet without network simulation the client keeps the transport it was made with, and
  // the one built above is dropped.
  if (target->door != Door::Enet || !options.netSim.empty()) {
    client->net().SetTransport(WithNetSim(std::move(transport), options.netSim));
  }
  if (server) {
    // Has to be set before StartClient, which begins the join that it applies to.
    client->net().settings().spectator = watching;
    engine::Log::Info("{} {}", watching ? "watching" : "joining", watching ? options.watch : options.connect);
    gm.StartClient(game::ServerInfo(server->host, server->port, 0, 0));
  } else {
    // The main view's battle button polls this registry until it offers a server.
    engine::Log::Info("matchmaking through {}", registry);
    // Nothing is started here: the client only gets what it needs for matchmaking and opens on its
    // main view.
    gm.httpClient = std::make_shared<http::CurlHttpClient>(target->registry);
    gm.settings.registryBaseUrl = registry;
  }
  return RunLoop(*client);
}

int RunHost(const RoleContext& context, const HostOptions& options) {
  const int port = options.port != 0 ? options.port : context.settings.server.port;
  int exitCode = 0;
  auto client = OpenClient("host", *options.window, context.settings, &exitCode);
  if (!client) return exitCode;
  engine::World::Scope scope(client->world());
  net::NetworkManager& net = client->net();
  net::EnetOptions enet;
  enet.bindAddress = options.bind;
  // Replaces the client's transport so that --bind takes effect; this has to happen before
  // StartHost opens the socket.
  net.SetTransport(std::make_unique<net::EnetTransport>(enet));
  // The network and the game manager each hold a port setting, and both must name the same one.
  net.settings().port = static_cast<uint16_t>(port);
  client->gm().settings.serverPort = static_cast<uint16_t>(port);
  client->SetSpeed(options.speed);
  client->gm().StartHost();
  // StartHost's outcome is read from the network's state; a port already in use, for example, ends
  // up here.
  if (!net.IsListening()) {
    std::fprintf(stderr, "skiprock host: cannot listen on port %d\n", port);
    return 1;
  }
  std::printf("hosting on %s:%d; others join with: skiprock client --connect HOST:%d\n", options.bind.c_str(),
              net.ListeningPort(), net.ListeningPort());
  // The process now stays in its loop, so a piped reader would otherwise wait long for this line.
  std::fflush(stdout);
  return RunLoop(*client);
}

}  // namespace

void AddClientRoles(CLI::App& app) {
  // Shared with the callback, which runs after this function has returned; the flags registered
  // below write into the same object.
  auto client = std::make_shared<ClientOptions>();
  CLI::App& join = AddRole(app, "client", "Play in a window: join a server, or find one through the registry",
                           [client](const RoleContext& context) { return RunClient(context, *client); });
  join.add_option("--connect", client->connect,
                  "Join this server at once: HOST:PORT (ENet), ws://HOST:PORT or wss://HOST:PORT");
  AddTransportFlags(join, client->transport);
  join.add_option(
      "--watch", client->watch,
      "Watch the match on this server as a spectator (no seat): HOST:PORT, ws://HOST:PORT or wss://HOST:PORT");
  join.add_option("--registry", client->registry, "Find a server through this registry (default: registry.base_url)");
  AddWindowFlags(join, client->window);
  AddNetSimOption(join, client->netSim);

  auto host = std::make_shared<HostOptions>();
  CLI::App& hosting = AddRole(app, "host", "Play in a window and be the server that others join",
                              [host](const RoleContext& context) { return RunHost(context, *host); });
  hosting.add_option("--port", host->port, "UDP port to listen on, 1..65535 (default: server.port, 7777)")
      ->check(WholeNumberFrom(1, 65535));
  hosting.add_option("--speed", host->speed, "Speed factor: game seconds per wall second, 0.1..8 (default 1)")
      ->check(NumberFrom(0.1, 8.0));
  hosting.add_option("--bind", host->bind,
                     "Address to listen on (default 0.0.0.0; 127.0.0.1 keeps it on this machine)");
  AddWindowFlags(hosting, host->window);
}

}  // namespace skiprock::app
