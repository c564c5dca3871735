/*
 * Runs a set of headless clients in one process, all driven by a single frame loop. The parsed
 * flags land in a shared BotOptions; RunBots checks them, resolves where to join, builds each
 * client with MakeBot and hands the worlds to the loop. After each frame Observe reports state
 * changes, and once every client is done the stop flag, the same one that signals use, ends the
 * loop. Results go to stdout as RESULT lines and errors to stderr. The exit code is 0 when every
 * client finished, 1 when one did not, 2 for unusable flags and 130 for an interruption.
 */
#include "app/bot_role.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bot_client.h"
#include "app/bot_level_option.h"
#include "app/client_transport.h"
#include "app/demo_status.h"
#include "app/join_target.h"
#include "app/net_sim_option.h"
#include "app/number_flags.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "platform/engine/frame_loop.h"
#include "platform/engine/world.h"
#include "platform/http/curl_http_client.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
// The shell convention for a program ended by Ctrl-C: 128 plus SIGINT, which is 2.
constexpr int kInterrupted = 130;

struct BotOptions {
  std::string connect;
  std::string registry;  // matchmaking through the registry instead of --connect
  int count = 1;
  double speed = 1.0;
  uint64_t seed = 1;
  std::string mapFile;
  bot::BotLevel level = bot::BotLevel::Normal;
  std::string netSim;
  /// Run the client's ball physics as a person's client does; by default a bot skips it.
  bool fullClient = false;
  TransportFlags transport;
  /// With --registry: the door of the offered server to join ("enet", "ws", "wss").
  std::string door = "enet";
};

std::unique_ptr<BotClient> MakeBot(int index, const BotOptions& options, const std::optional<Endpoint>& server,
                                   const std::shared_ptr<http::HttpClient>& registry, const game::MapLayout& layout,
                                   std::unique_ptr<net::Transport> transport) {
  BotClientOptions botOptions;
  // Gives each bot its own seed and keeps the runs of neighbouring --seed values apart: seed 1
  // yields 1000003, 1000004 and so on, seed 2 starts at 2000006, and --count is far too small to
  // bridge the gap.
  botOptions.seed = options.seed * 1000003ull + static_cast<uint64_t>(index);
  botOptions.fullClient = options.fullClient;
  botOptions.level = options.level;
  auto bot = MakeBotClient(index, botOptions, WithNetSim(std::move(transport), options.netSim), layout);
  // Held until the function returns, so the set-up and start calls below run within this bot's
  // world.
  engine::World::Scope scope(*bot->world);
  game::GameManager& gm = bot->manager();
  // Takes the same factor as the frame loop in RunBots, and comes before the connection starts.
  bot->net->settings().KeepDeadlinesOnTheWallClock(options.speed);
  if (server) {
    gm.StartClient(game::ServerInfo(server->host, server->port, 0, 0));
  } else {
    // Matched like a person pressing the battle button: poll the registry until it offers a server.
    gm.httpClient = registry;
    gm.settings.registryBaseUrl = options.registry;
    // True for both ws and wss; which of the two is used was settled earlier, when RunBots built
    // the transport for the chosen door.
    gm.settings.joinOverWebSocket = options.door != "enet";
    gm.StartMatching();
  }
  return bot;
}

/// Advances a bot's state after a frame; prints its result when its match has ended.
void Observe(BotClient& bot) {
  // This runs for every bot after every frame, so the early return is what keeps the lines below
  // from being printed each time.
  if (!ObserveBot(bot)) return;
  switch (bot.state) {
    case BotClient::State::Finished: {
      const std::string text = RankText(bot.rank);  // "恭喜获得第{0}名！"
      bot.world->log().Info("{}", text);
      std::printf("RESULT bot=%d player=%d rank=%d text=%s\n", bot.index, bot.playerIndex, bot.rank, text.c_str());
      // A piped stdout is buffered in blocks; without the flush a process reading these lines
      // would see them late, perhaps only at exit.
      std::fflush(stdout);
      break;
    }
    case BotClient::State::Playing:
      bot.world->log().Info("bot {} plays as player {}", bot.index, bot.playerIndex);
      break;
    case BotClient::State::Lost:
      bot.world->log().Error("bot {} lost its server before the match ended", bot.index);
      std::printf("RESULT bot=%d player=%d rank=none\n", bot.index, bot.playerIndex);
      std::fflush(stdout);
      break;
    case BotClient::State::Joining: break;
  }
}

int RunBots(const RoleContext& context, const BotOptions& options) {
  // The two sides are equal when both flags are empty or both are set, so one test rejects both
  // mistakes.
  if (options.connect.empty() == options.registry.empty()) {
    std::fprintf(stderr, "skiprock bot: give exactly one of --connect HOST:PORT and --registry URL\n");
    return kUsageError;
  }
  std::string error;
  std::optional<JoinTarget> target = ResolveJoinTarget(options.connect, options.registry, context.settings, &error);
  if (!target) {
    std::fprintf(stderr, "skiprock bot: %s\n", error.c_str());
    return kUsageError;
  }
  // A reference into `target`, which therefore has to live as long as `server` is used. An empty
  // value means matchmaking from here on.
  const std::optional<Endpoint>& server = target->server;
  // A registry address says nothing about the game server's door, so the flag decides. The flag's
  // check admits three words, which leaves ws for the last branch.
  if (!server && options.door != "enet") target->door = options.door == "wss" ? Door::SecureWebSocket : Door::WebSocket;
  // An explicit --door enet passes here too, since it looks the same as the default.
  if (server && options.door != "enet") {
    std::fprintf(stderr,
                 "skiprock bot: --door is for --registry; with --connect the address says it (ws://, wss://)\n");
    return kUsageError;
  }
  // Stays null with --connect; otherwise all bots share this one client.
  std::shared_ptr<http::HttpClient> registry;
  if (!server) registry = std::make_shared<http::CurlHttpClient>(target->registry);
  engine::FrameLoopOptions loop;
  loop.speed = options.speed;
  // Speed is the one loop option set from a flag, so a complaint is reported under that flag's
  // name.
  if (const auto why = loop.Validate()) {
    std::fprintf(stderr, "skiprock bot: --speed: %s\n", why->c_str());
    return kUsageError;
  }
  game::MapLayout layout;
  // An unreadable map surfaces as an exception; it is turned into a usage error here, before any
  // bot exists. The layout is loaded once and used for every bot.
  try {
    layout = options.mapFile.empty() ? game::DefaultMap() : game::LoadMapFile(options.mapFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skiprock bot: %s\n", e.what());
    return kUsageError;
  }

  std::vector<std::unique_ptr<BotClient>> bots;
  std::vector<engine::World*> worlds;
  for (int i = 0; i < options.count; ++i) {
    // Each bot takes ownership of its transport, so a new one is made per round. If one fails, the
    // return destroys the bots built so far.
    auto transport = MakeClientTransport(target->door, options.transport, context.settings, &error);
    if (!transport) {
      std::fprintf(stderr, "skiprock bot: %s\n", error.c_str());
      return kUsageError;
    }
    bots.push_back(MakeBot(i, options, server, registry, layout, std::move(transport)));
    // Plain pointers, owned by the bots. They stay valid while `bots` grows, because that moves
    // the unique_ptrs and not the worlds behind them.
    worlds.push_back(bots.back()->world.get());
  }
  if (server) {
    engine::Log::Info("{} bot(s) joining {} at speed x{}", options.count, options.connect, options.speed);
  } else {
    engine::Log::Info("{} bot(s) matching through {} at speed x{}", options.count, options.registry, options.speed);
  }

  std::atomic<bool>& stop = StopFlagOnSignals();
  bool allDone = false;
  engine::FrameLoop(loop).Run(worlds, stop, [&] {
    // Starts from true each frame and is cleared by any bot that is not done. Done() is asked
    // after Observe, so a bot that ended in this very frame already counts, and Observe still runs
    // for the bots after an unfinished one.
    allDone = true;
    for (auto& bot : bots) {
      Observe(*bot);
      allDone = allDone && bot->Done();
    }
    if (allDone) stop.store(true);
  });

  bool allFinished = allDone;
  for (auto& bot : bots) {
    // Outside the frame loop, so each world is entered again for its own shutdown.
    engine::World::Scope scope(*bot->world);
    if (bot->net->IsListening()) bot->net->Shutdown();
    allFinished = allFinished && bot->state == BotClient::State::Finished;
  }
  // The stop flag cannot tell the cases apart, since it is set both by a signal and by a normal
  // end; `allDone` can. With two bots finished and one lost the result is 1; with one still
  // playing when the signal came it is 130.
  if (!allDone) return kInterrupted;
  return allFinished ? 0 : 1;
}

}  // namespace

void AddBotRole(CLI::App& app) {
  // Parsing writes into this object and the role's callback reads it, both after this function has
  // returned; the callback's copy of the pointer keeps it alive.
  auto options = std::make_shared<BotOptions>();
  CLI::App& role = AddRole(app, "bot", "Run headless players that join a server and play one match",
                           [options](const RoleContext& context) { return RunBots(context, *options); });
  role.add_option("--connect", options->connect, "Server to join: HOST:PORT (ENet), ws://HOST:PORT or wss://HOST:PORT");
  role.add_option("--registry", options->registry, "Find a server through this registry instead (base address)");
  role.add_option("--count", options->count, "Bots in this process (1..10, default 1)")
      ->check(WholeNumberFrom(1, game::GameConfig::MaxPlayer));
  role.add_option("--speed", options->speed, "Speed factor: game seconds per wall second, 0.01..1000 (default 1)")
      ->check(NumberFrom(engine::kMinSpeed, engine::kMaxSpeed));
  role.add_option("--seed", options->seed, "Random seed of the bots' play (default 1)")->check(AnyWholeNumber());
  AddBotLevelOption(role, options->level);
  role.add_option("--map", options->mapFile, "Map file, the same as the server's (default: the built-in field)");
  AddNetSimOption(role, options->netSim);
  role.add_flag("--full-client", options->fullClient,
                "Simulate the balls' flight on each bot's client as a person's client does (default: skipped; "
                "the bots read only the replicated state)");
  AddTransportFlags(role, options->transport);
  role.add_option("--door", options->door,
                  "With --registry: join the offered server over enet (default), or its WebSocket door, ws or wss")
      ->check(CLI::IsMember({"enet", "ws", "wss"}));
}

}  // namespace skiprock::app
