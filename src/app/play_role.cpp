/*
 * Runs a whole match on this machine from one command. AddPlayRole binds the flags, and RunPlay
 * hands them to a Play whose Run checks the options and display, opens the window, and then has
 * StartChildren launch the registry, the server and the bots as child processes. The player's
 * client then joins the server directly, and its loop calls Supervise after each frame. When the
 * loop ends, the children are stopped in the reverse of their starting order.
 */
#include "app/play_role.h"

#include <unistd.h>

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bot_level_option.h"
#include "app/child_process.h"
#include "app/client_options.h"
#include "app/demo_status.h"
#include "app/join_target.h"
#include "app/local_services.h"
#include "app/number_flags.h"
#include "app/player_client.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "bot/bot_pilot.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "platform/engine/log.h"
#include "platform/http/curl_http_client.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
// 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl+C.
constexpr int kInterrupted = 130;

struct PlayOptions {
  int bots = 9;
  uint64_t seed = 1;
  double speed = 1.0;
  bot::BotLevel level = bot::BotLevel::Normal;
  std::shared_ptr<WindowFlags> window = std::make_shared<WindowFlags>();
};

class Play {
 public:
  Play(const PlayOptions& options, const Settings& settings) : options_(options), settings_(settings) {}
  int Run();

 private:
  bool StartChildren();
  /// Reads what the children printed (their pipes must never fill) and notices a server that died.
  bool Supervise();
  std::vector<std::string> ConfigArgs() const;

  // Held by reference: Play lives only within RunPlay, whose caller keeps both objects alive.
  const PlayOptions& options_;
  const Settings& settings_;
  std::string exe_;
  std::filesystem::path logDir_;
  // Members are destroyed in reverse order, so an early return from Run also ends the bots first,
  // then the server, then the registry.
  std::optional<LocalRegistry> registry_;
  std::optional<LocalServer> server_;
  std::vector<ChildProcess> bots_;
  bool told_ = false;
};

// Passes the parent's config file on to each child; with no source set, the children get no
// --config at all.
std::vector<std::string> Play::ConfigArgs() const {
  if (settings_.source.empty()) return {};
  return {"--config", settings_.source};
}

bool Play::StartChildren() {
  std::atomic<bool>& stop = StopFlagOnSignals();
  std::string error;
  registry_ = StartLocalRegistry(exe_, ConfigArgs(), (logDir_ / "registry.log").string(), stop, &error);
  if (!registry_) {
    std::fprintf(stderr, "skiprock play: %s\n", error.c_str());
    return false;
  }
  // One text for both the server and the bots, so they run at the same pace.
  const std::string speed = fmt::format("{}", options_.speed);
  server_ =
      StartLocalServer(exe_, {"--registry", registry_->url, "--seed", std::to_string(options_.seed), "--speed", speed},
                       ConfigArgs(), (logDir_ / "server.log").string(), stop, &error);
  if (!server_) {
    std::fprintf(stderr, "skiprock play: %s\n", error.c_str());
    return false;
  }
  // The bots find the server as any player would, through the registry; one process runs them all
  // (nine bots at the match's own pace cost one process a small part of a core).
  if (options_.bots > 0) {
    // The bots' seed is derived from the match's, so one --seed repeats both: seed 1 gives 7919,
    // seed 2 gives 15838. Seed 0 stays 0, and a large product wraps around in 64 bits.
    std::vector<std::string> args{"bot",
                                  "--registry",
                                  registry_->url,
                                  "--count",
                                  std::to_string(options_.bots),
                                  "--seed",
                                  std::to_string(options_.seed * 7919),
                                  "--speed",
                                  speed,
                                  "--level",
                                  std::string(bot::BotLevelName(options_.level))};
    for (const std::string& a : ConfigArgs()) args.push_back(a);
    auto bot = ChildProcess::Start({exe_, args, (logDir_ / "bots.log").string()}, &error);
    if (!bot) {
      std::fprintf(stderr, "skiprock play: cannot start the bots: %s\n", error.c_str());
      return false;
    }
    bots_.push_back(std::move(*bot));
  }
  return true;
}

// Needs a successful StartChildren, as it reads registry_ and server_ unchecked. Only the server's
// end makes it return false; the registry and the bots are just drained.
bool Play::Supervise() {
  (void)registry_->process.ReadLines();
  (void)server_->process.ReadLines();
  for (ChildProcess& bot : bots_) (void)bot.ReadLines();
  if (!server_->process.Running()) {
    std::fprintf(stderr, "skiprock play: the server stopped; its log ends:\n%s",
                 TailOf((logDir_ / "server.log").string(), 8).c_str());
    return false;
  }
  return true;
}

int Play::Run() {
  std::string error;
  auto windowOptions = MakeWindowOptions(*options_.window, settings_, &error);
  if (!windowOptions) {
    std::fprintf(stderr, "skiprock play: %s\n", error.c_str());
    return kUsageError;
  }
  // No display: say so before anything is started.
  if (std::string why = render::MissingDisplayReason(); !why.empty()) {
    std::fprintf(stderr, "skiprock play: %s\n", why.c_str());
    return kNoWindow;
  }
  exe_ = SelfExecutable();
  // The process id keeps the logs of two plays running at once apart.
  logDir_ = std::filesystem::temp_directory_path() / ("skiprock-play-" + std::to_string(getpid()));
  std::error_code ec;
  // A directory that already exists is no error here, so ec is set only when the logs would have
  // no place to go.
  std::filesystem::create_directories(logDir_, ec);
  if (exe_.empty() || ec) {
    std::fprintf(stderr, "skiprock play: cannot prepare %s\n", logDir_.string().c_str());
    return 1;
  }
  // Writing to a pipe or socket whose other end has gone then fails with an error instead of
  // killing this process before it can stop its children.
  std::signal(SIGPIPE, SIG_IGN);

  // Opened before the children start, so a window that fails leaves no process to stop.
  auto client = PlayerClient::Make(*windowOptions, game::DefaultMap(), settings_, &error);
  if (!client) {
    std::fprintf(stderr, "skiprock play: cannot open a window: %s\n", error.c_str());
    return kNoWindow;
  }
  std::printf("skiprock play: a registry, a server and %d %s bot(s) on 127.0.0.1 (logs in %s)\n", options_.bots,
              std::string(bot::BotLevelName(options_.level)).c_str(), logDir_.string().c_str());
  std::fflush(stdout);
  // A start that fails while the stop flag is set counts as an interruption and gives 130; any
  // other failure gives 1. Children already started end with the Play object.
  if (!StartChildren()) return StopFlagOnSignals().load() ? kInterrupted : 1;
  std::printf(
      "server on 127.0.0.1:%d; move with W A S D or the left stick, drag the fire stick (lower right) and let go to "
      "fire\n",
      server_->port);
  std::fflush(stdout);

  engine::World::Scope scope(client->world());
  client->SetSpeed(options_.speed);
  game::GameManager& gm = client->gm();
  // After this match the main view's battle button matches through the local registry, which
  // offers the local server again.
  const std::optional<JoinTarget> registry = ResolveJoinTarget("", registry_->url, settings_, &error);
  // Without a usable registry this match is still played, since StartClient below goes straight to
  // the server's port; only later matchmaking lacks it.
  if (registry) {
    gm.httpClient = std::make_shared<http::CurlHttpClient>(registry->registry);
    gm.settings.registryBaseUrl = registry->registryUrl;
  } else {
    engine::Log::Warn("the local registry cannot be used for matchmaking: {}", error);
  }
  gm.StartClient(game::ServerInfo("127.0.0.1", server_->port, 0, 0));

  std::atomic<bool>& stop = StopFlagOnSignals();
  bool serverLost = false;
  // Runs after each frame, and returning false ends the loop. serverLost tells a dead server (exit
  // code 1) from a window the player closed (0).
  client->Run(stop, [&] {
    if (!Supervise()) {
      serverLost = true;
      return false;
    }
    // The client's networking stops when its match ends (or its server lets it go).
    if (!told_ && !client->net().IsListening()) {
      // IsListening stays false on later frames, so without this flag the message would be printed
      // on each of them.
      told_ = true;
      std::printf("the match is over for this window; close it to stop everything\n");
      std::fflush(stdout);
    }
    return true;
  });
  // Every child is stopped and reaped as it goes out of scope; say so first.
  std::printf("stopping the bots, the server and the registry\n");
  std::fflush(stdout);
  bots_.clear();
  server_.reset();
  registry_.reset();
  // Looked at before serverLost, so an interruption that also took the server down gives 130, not
  // 1.
  if (stop.load()) return kInterrupted;
  return serverLost ? 1 : 0;
}

int RunPlay(const RoleContext& context, const PlayOptions& options) {
  Play play(options, context.settings);
  return play.Run();
}

}  // namespace

void AddPlayRole(CLI::App& app) {
  // CLI11 writes into these fields when it parses, after this function has returned. The copy of
  // the pointer in the role's callback keeps them alive until then.
  auto options = std::make_shared<PlayOptions>();
  CLI::App& role = AddRole(app, "play", "Play a match against bots on this machine, in a window",
                           [options](const RoleContext& context) { return RunPlay(context, *options); });
  // One place of MaxPlayer is left for the person at the window. The range in the help is typed by
  // hand and has to follow MaxPlayer.
  role.add_option("--bots", options->bots, "Bots that play with you (0..9, default 9)")
      ->check(WholeNumberFrom(0, game::GameConfig::MaxPlayer - 1));
  role.add_option("--seed", options->seed, "Random seed of the match and the bots (default 1)")
      ->check(AnyWholeNumber());
  AddBotLevelOption(role, options->level);
  role.add_option("--speed", options->speed,
                  "Speed factor of the whole match: game seconds per wall second, 0.1..8 (default 1)")
      ->check(NumberFrom(0.1, 8.0));
  AddWindowFlags(role, options->window);
}

}  // namespace skiprock::app
