/*
 * Plays one match by running the program's own roles as child processes and reading what they
 * print. Run starts the registry (unless --direct), then the server, then the bots, because each
 * needs an address the one before it provides. Its loop then alternates Pump, which turns output
 * lines into the shared state, with ShowProgress, which draws from that state. The loop ends on a
 * signal, a timeout, a stall or the end of the processes; after that the children are stopped, and
 * Finish prints the results and picks the exit code.
 */
#include "app/demo_role.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"
#include "app/field_image.h"
#include "app/local_services.h"
#include "app/number_flags.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "game/rules/config.h"
#include "game/rules/game_config.h"
#include "game/scene/map_layout.h"
#include "platform/engine/frame_loop.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
// The shell's convention for a process ended by Ctrl-C: 128 plus SIGINT's number, 2.
constexpr int kInterrupted = 130;
/// Game seconds per wall second at which a whole match takes about a minute on two cores.
constexpr double kDefaultSpeed = 10.0;
/// Without --timeout, the demo stops everything once the match has stood still this long: a loaded
/// machine plays slower than the speed factor asks, but it plays.
constexpr double kStallSeconds = 60.0;

using Clock = std::chrono::steady_clock;

struct DemoOptions {
  int players = 10;
  double speed = kDefaultSpeed;
  std::string out = "out/final-field.png";
  uint64_t seed = 1;
  int botProcesses = 2;
  double timeout = 0.0;                   // wall seconds; 0: only a match that stands still is stopped
  bool direct = false;                    // bots connect straight to the server instead of matching through a registry
  std::string record = "out/recordings";  // where the server records the match; empty: not recorded
  bool noRecord = false;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The index comes from a child's output, so one outside the table gives "?" instead of reading
// past its end.
std::string PlayerName(int index) {
  const auto& players = game::Config::Get().Players;
  return index >= 0 && index < static_cast<int>(players.size()) ? players[static_cast<size_t>(index)].Name : "?";
}

std::string Percent(float share) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(share) * 100.0);
  return text;
}

/// One line of progress: the match clock as a bar and the live top three.
std::string ProgressLine(const ServerStatus& status) {
  constexpr int kBar = 30;
  const float total = static_cast<float>(game::GameConfig::GameTime);
  // The clamp keeps both string lengths below from going negative when the clock is under zero or
  // past the end. Halfway through a match, 0.5 * 30 fills 15 of the 30 places.
  const int filled = std::clamp(static_cast<int>(status.clock / total * kBar), 0, kBar);
  std::string line = "match [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBar - filled), '.') + "] ";
  char clock[48];
  std::snprintf(clock, sizeof clock, "%5.1f/%d s  %d players", static_cast<double>(status.clock),
                game::GameConfig::GameTime, status.players);
  line += clock;
  if (!status.top.empty()) line += "  top:";
  // The entries are taken in the order the server sent them; nothing is sorted here.
  for (size_t i = 0; i < status.top.size() && i < 3; ++i) {
    line += " " + PlayerName(status.top[i].first) + " " + Percent(status.top[i].second);
  }
  return line;
}

class Demo {
 public:
  Demo(const DemoOptions& options, const Settings& settings) : options_(options), settings_(settings) {}
  int Run();

 private:
  bool StartRegistry();
  bool StartServer();
  bool StartBots();
  void Pump();
  void ShowProgress(bool force);
  void StopAll();
  // Why Run's loop ended, apart from a signal, which Finish gets separately. Played also covers a
  // server that quit early, so matchEnded_ and not this value tells whether there is a result.
  enum class Ending { Played, TimedOut, Stalled };
  int Finish(bool interrupted, Ending ending);
  std::vector<std::string> WithConfig(std::vector<std::string> args) const;
  std::vector<ChildProcess*> Children();

  // Both references must outlive the Demo; RunDemo keeps it on its stack while the caller holds
  // them.
  const DemoOptions& options_;
  const Settings& settings_;
  std::string exe_;
  std::filesystem::path logDir_;
  int port_ = 0;
  std::string registryUrl_;  // empty: no registry, the bots connect directly
  std::optional<ChildProcess> registry_;
  std::optional<ChildProcess> server_;
  std::vector<ChildProcess> bots_;
  std::vector<int> botOffset_;  // global number of each bot process's first bot

  std::optional<ServerStatus> status_;
  // The latest status line that came after the FIELD line; the final shares are read from it.
  std::optional<ServerStatus> finalStatus_;
  std::string recording_;  // the file the server recorded the match into
  std::vector<uint8_t> field_;
  bool fieldSeen_ = false;
  bool matchEnded_ = false;
  std::map<int, BotResult> results_;  // by global bot number
  Clock::time_point started_;
  /// When the match clock last moved (or the match ended, or a bot reported).
  Clock::time_point lastProgress_;
  Clock::time_point lastDraw_;
  // -1 equals no real tenth or player count, so the first line is printed even at clock 0.
  int lastTenth_ = -1;
  int lastPlayers_ = -1;
  bool tty_ = false;
};

std::vector<std::string> Demo::WithConfig(std::vector<std::string> args) const {
  // The children read the same settings file as this process.
  if (!settings_.source.empty()) {
    args.push_back("--config");
    args.push_back(settings_.source);
  }
  return args;
}

// The pointers reach into the members, so they hold only until a child is added or replaced.
// Callers ask for a new list each time.
std::vector<ChildProcess*> Demo::Children() {
  std::vector<ChildProcess*> all;
  if (registry_) all.push_back(&*registry_);
  if (server_) all.push_back(&*server_);
  for (ChildProcess& bot : bots_) all.push_back(&bot);
  return all;
}

bool Demo::StartRegistry() {
  std::string error;
  auto registry =
      StartLocalRegistry(exe_, WithConfig({}), (logDir_ / "demo-registry.log").string(), StopFlagOnSignals(), &error);
  if (!registry) {
    std::fprintf(stderr, "skiprock demo: %s\n", error.c_str());
    return false;
  }
  // From here on a non-empty address is the switch that makes both the server and the bots use the
  // registry.
  registryUrl_ = registry->url;
  registry_ = std::move(registry->process);
  return true;
}

bool Demo::StartServer() {
  // The server plays one match and then is expected to end, which is what Run's loop waits for.
  // The status lines feed the progress display and also the stall check.
  std::vector<std::string> args{"--speed",        std::to_string(options_.speed),
                                "--seed",         std::to_string(options_.seed),
                                "--matches",      "1",
                                "--status-every", "0.25"};
  if (!registryUrl_.empty()) {
    args.push_back("--registry");
    args.push_back(registryUrl_);
  }
  // Either --no-record or an empty --record turns recording off.
  if (!options_.noRecord && !options_.record.empty()) {
    args.push_back("--record");
    args.push_back(options_.record);
  }
  std::string error;
  auto server =
      StartLocalServer(exe_, args, WithConfig({}), (logDir_ / "demo-server.log").string(), StopFlagOnSignals(), &error);
  if (!server) {
    // After a signal the failed start is no fault worth reporting; Run returns kInterrupted for
    // it.
    if (!StopFlagOnSignals().load()) std::fprintf(stderr, "skiprock demo: %s\n", error.c_str());
    return false;
  }
  port_ = server->port;
  // Gives the progress display something to show before Pump has read its first line.
  status_ = server->firstStatus;
  server_ = std::move(server->process);
  return true;
}

bool Demo::StartBots() {
  // There are never more processes than players, so each gets at least one bot.
  const int processes = std::clamp(options_.botProcesses, 1, options_.players);
  int next = 0;
  for (int k = 0; k < processes; ++k) {
    // The remainder goes to the first processes, one bot each. Ten players over three processes
    // make 4, 3 and 3 bots, with offsets 0, 4 and 7.
    const int count = options_.players / processes + (k < options_.players % processes ? 1 : 0);
    std::string error;
    auto bot =
        ChildProcess::Start({exe_,
                             WithConfig({"bot", registryUrl_.empty() ? "--connect" : "--registry",
                                         registryUrl_.empty() ? "127.0.0.1:" + std::to_string(port_) : registryUrl_,
                                         "--count", std::to_string(count), "--speed", std::to_string(options_.speed),
                                         "--seed", std::to_string(options_.seed * 7919 + static_cast<uint64_t>(k))}),
                             (logDir_ / ("demo-bots-" + std::to_string(k) + ".log")).string()},
                            &error);
    if (!bot) {
      std::fprintf(stderr, "skiprock demo: cannot start the bots: %s\n", error.c_str());
      return false;
    }
    // Stored at once, so StopAll reaches the processes already running if a later one fails to
    // start. bots_ and botOffset_ must grow together, since Pump uses one index for both.
    bots_.push_back(std::move(*bot));
    botOffset_.push_back(next);
    next += count;
  }
  return true;
}

void Demo::Pump() {
  // This wait is the only pause in Run's loop; without it the loop would spin while the children
  // are silent.
  WaitForOutput(Children(), 100);
  if (server_) {
    for (const std::string& line : server_->ReadLines()) {
      if (auto status = ParseStatusLine(line)) {
        // Only a clock that moves forward counts as progress, so a server that keeps repeating the
        // same clock still runs into the stall limit.
        if (!status_ || status->clock > status_->clock) lastProgress_ = Clock::now();
        status_ = status;
        // Each status line after the field replaces the one before, so the last one wins.
        if (fieldSeen_) finalStatus_ = status;
      } else if (line.rfind("FIELD ", 0) == 0) {
        // A line that is not hex leaves fieldSeen_ false: no picture is drawn and later status
        // lines are not taken as final.
        fieldSeen_ = ParseHexBytes(line.substr(6), field_);
        if (!fieldSeen_) std::fprintf(stderr, "skiprock demo: the server's FIELD line is not hex; no picture\n");
      } else if (line == "MATCH_END") {
        matchEnded_ = true;
        // Gives the bots a full stall period to report their results once the match clock has
        // stopped.
        lastProgress_ = Clock::now();
      } else if (line.rfind("RECORDING ", 0) == 0) {
        recording_ = line.substr(10);
      }
    }
  }
  for (size_t k = 0; k < bots_.size(); ++k) {
    for (const std::string& line : bots_[k].ReadLines()) {
      if (auto result = ParseResultLine(line)) {
        // The process's own bot number becomes the global one: with ten players in two processes,
        // bot 2 of the second is 5 + 2 = 7. A second result for the same bot replaces the first.
        result->bot += botOffset_[k];
        results_[result->bot] = *result;
        lastProgress_ = Clock::now();
      }
    }
  }
}

void Demo::ShowProgress(bool force) {
  if (!status_) return;
  const auto now = Clock::now();
  if (tty_) {
    // On a terminal the line is redrawn at most ten times a second; the forced last draw skips
    // this limit.
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    // Goes back to the start of the line and erases it, so a shorter line leaves no tail of the
    // longer one.
    std::printf("\r\033[K%s", ProgressLine(*status_).c_str());
  } else {
    // Without a terminal, one line per tenth of the match and one when a player comes or goes.
    const int tenth = static_cast<int>(status_->clock / game::GameConfig::GameTime * 10.0f);
    if (!force && tenth == lastTenth_ && status_->players == lastPlayers_) return;
    lastTenth_ = tenth;
    lastPlayers_ = status_->players;
    std::printf("%s\n", ProgressLine(*status_).c_str());
  }
  std::fflush(stdout);
}

void Demo::StopAll() {
  for (ChildProcess* child : Children()) child->Stop();
}

int Demo::Run() {
  // Taken before anything starts, so --timeout and the reported wall time include the start-up.
  started_ = Clock::now();
  tty_ = isatty(STDOUT_FILENO) == 1;
  exe_ = SelfExecutable();
  if (exe_.empty()) {
    std::fprintf(stderr, "skiprock demo: cannot find the program's own path\n");
    return 1;
  }
  const std::filesystem::path out(options_.out);
  // The logs go beside the picture: out/final-field.png gives out, and a bare file name gives the
  // current folder. Creating this folder therefore also prepares the place for the picture.
  logDir_ = out.has_parent_path() ? out.parent_path() : std::filesystem::path(".");
  std::error_code error;
  std::filesystem::create_directories(logDir_, error);
  if (error) {
    std::fprintf(stderr, "skiprock demo: cannot create %s: %s\n", logDir_.string().c_str(), error.message().c_str());
    return kUsageError;
  }
  // Writing to a closed pipe would otherwise kill the demo before it could stop its children.
  std::signal(SIGPIPE, SIG_IGN);
  // Fetched before the first child starts, so a signal during start-up is seen too.
  std::atomic<bool>& stop = StopFlagOnSignals();

  std::printf("skiprock demo: %s a server and %d bots on 127.0.0.1 at speed x%g (logs in %s)\n",
              options_.direct ? "" : "a registry,", options_.players, options_.speed, logDir_.string().c_str());
  std::fflush(stdout);
  if (!options_.direct) {
    if (!StartRegistry()) {
      // The start-up steps do not clean up after themselves; each failure path here must stop
      // whatever is already running.
      StopAll();
      return stop.load() ? kInterrupted : 1;
    }
    std::printf("registry at %s\n", registryUrl_.c_str());
  }
  if (!StartServer()) {
    StopAll();
    return stop.load() ? kInterrupted : 1;
  }
  std::printf("server listening on 127.0.0.1:%d%s\n", port_,
              registryUrl_.empty() ? "" : "; the bots find it through the registry");
  if (!StartBots()) {
    StopAll();
    return 1;
  }

  // How long a match takes is up to the machine (one that cannot keep up with a high speed factor
  // runs flat out), so without --timeout only a match that stands still is stopped.
  const auto wall = [](double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  };
  // max() stands for no deadline. It is only compared with, never added to, so it cannot overflow.
  const auto deadline = options_.timeout > 0.0 ? started_ + wall(options_.timeout) : Clock::time_point::max();
  // Restarted here so that a slow start-up does not use up the stall time.
  lastProgress_ = Clock::now();
  Ending ending = Ending::Played;
  for (;;) {
    if (stop.load()) break;
    if (Clock::now() > deadline) {
      ending = Ending::TimedOut;
      break;
    }
    // With --timeout given, a match that stands still is left to the deadline.
    if (options_.timeout <= 0.0 && Clock::now() - lastProgress_ > wall(kStallSeconds)) {
      ending = Ending::Stalled;
      break;
    }
    Pump();
    ShowProgress(false);
    bool botsRunning = false;
    // Running() stands left of the ||, so each process is asked on every pass even when an earlier
    // one is still running.
    for (ChildProcess& bot : bots_) botsRunning = bot.Running() || botsRunning;
    const bool serverRunning = server_->Running();
    // Bots may outlive the server for a moment to print their results, so the normal end waits for
    // both.
    if (!serverRunning && !botsRunning) break;
    // A server that ends before the match does leaves nothing to wait for.
    if (!serverRunning && !matchEnded_) break;
  }
  Pump();  // the last lines
  if (status_) ShowProgress(true);
  if (tty_) std::printf("\n");
  StopAll();
  return Finish(stop.load(), ending);
}

int Demo::Finish(bool interrupted, Ending ending) {
  const double wall = Seconds(Clock::now() - started_);
  // A signal wins over everything else: even a match that has ended prints no ranking and returns
  // kInterrupted.
  if (interrupted) {
    std::printf("interrupted after %.1f s; stopped the server and %zu bot process(es)\n", wall, bots_.size());
    return kInterrupted;
  }
  // These two lines only explain the stop. If MATCH_END had already arrived, for example when a
  // bot hung afterwards, the ranking below is still printed.
  if (ending == Ending::TimedOut) std::printf("the match did not end within %.0f s; stopped every process\n", wall);
  if (ending == Ending::Stalled)
    std::printf("the match stood still for %.0f s; stopped every process after %.0f s\n", kStallSeconds, wall);
  if (!matchEnded_) {
    std::printf("the match did not finish; see the logs in %s\n", logDir_.string().c_str());
    return 1;
  }
  std::printf("match over in %.1f s of wall time (600 s of game time at speed x%g)\n", wall, options_.speed);

  // Ranks are what the server sent each bot; the shares come from its final status line.
  std::map<int, float> shares;
  // Without a status line after the field the map stays empty, and the ranking shows "?" for each
  // share.
  if (finalStatus_) {
    for (const auto& [player, share] : finalStatus_->top) shares[player] = share;
  }
  std::vector<BotResult> ranked;
  for (const auto& [bot, result] : results_) {
    // Rank 0 means the bot reported no rank; such bots appear only in the list of texts below.
    if (result.rank > 0) ranked.push_back(result);
  }
  std::sort(ranked.begin(), ranked.end(), [](const BotResult& a, const BotResult& b) { return a.rank < b.rank; });
  std::printf("\nFinal ranking (share of all %zu bricks):\n", field_.size());
  for (const BotResult& r : ranked) {
    const auto share = shares.find(r.player);
    std::printf("  %2d. player %d %-10s %7s   bot %d\n", r.rank, r.player, PlayerName(r.player).c_str(),
                share != shares.end() ? Percent(share->second).c_str() : "?", r.bot);
  }
  std::printf("\nEnd-of-match texts:\n");
  // Goes by bot number rather than by results, so a bot that never reported still gets a line.
  for (int bot = 0; bot < options_.players; ++bot) {
    const auto it = results_.find(bot);
    if (it == results_.end() || it->second.rank == 0) {
      std::printf("  bot %d: (no result)\n", bot);
    } else {
      std::printf("  bot %d (player %d): %s\n", bot, it->second.player, it->second.text.c_str());
    }
  }

  bool pictured = false;
  if (fieldSeen_) {
    game::MapLayout layout = game::DefaultMap();
    // The picture sets the server's bytes against the built-in map's bricks, so a server with
    // another map gives none.
    if (layout.bricks.size() != field_.size()) {
      std::printf("\nthe server's field has %zu bricks, the built-in map %zu; no picture\n", field_.size(),
                  layout.bricks.size());
    } else {
      std::string error;
      pictured = WritePng(DrawField(layout, field_), options_.out, &error);
      if (pictured) {
        std::printf("\nfinal field: %s\n", options_.out.c_str());
      } else {
        std::printf("\ncould not write the picture: %s\n", error.c_str());
      }
    }
  }
  if (!recording_.empty()) std::printf("recorded: watch it again with: skiprock replay %s\n", recording_.c_str());
  std::fflush(stdout);
  const bool everyBotRanked = static_cast<int>(ranked.size()) == options_.players;
  // Success needs both the picture and a rank for each bot, so a script can tell a partly failed
  // match by the exit code.
  return pictured && everyBotRanked ? 0 : 1;
}

int RunDemo(const RoleContext& context, const DemoOptions& options) {
  // The speed is checked by the frame loop's own rule before any process starts, so a bad value is
  // reported once, here.
  engine::FrameLoopOptions loop;
  loop.speed = options.speed;
  if (const auto why = loop.Validate()) {
    std::fprintf(stderr, "skiprock demo: --speed: %s\n", why->c_str());
    return kUsageError;
  }
  if (options.out.empty()) {
    std::fprintf(stderr, "skiprock demo: --out must name a file\n");
    return kUsageError;
  }
  Demo demo(options, context.settings);
  return demo.Run();
}

}  // namespace

void AddDemoRole(CLI::App& app) {
  // Parsing happens after this function returns. The callback's copy of the pointer keeps the
  // options alive, and the flags below write into the same object.
  auto options = std::make_shared<DemoOptions>();
  CLI::App& role = AddRole(app, "demo", "Play one whole match: a dedicated server and bots on this machine",
                           [options](const RoleContext& context) { return RunDemo(context, *options); });
  role.add_option("--players", options->players, "Bots that play (1..10, default 10)")
      ->check(WholeNumberFrom(1, game::GameConfig::MaxPlayer));
  role.add_option("--speed", options->speed, "Speed factor: game seconds per wall second, 0.01..1000 (default 10)")
      ->check(NumberFrom(engine::kMinSpeed, engine::kMaxSpeed));
  role.add_option("--out", options->out, "Where the picture of the final field goes (default out/final-field.png)");
  role.add_option("--seed", options->seed, "Random seed of the match and the bots (default 1)")
      ->check(AnyWholeNumber());
  role.add_flag("--direct", options->direct, "Bots connect straight to the server; no registry is started");
  role.add_option("--record", options->record, "Directory the server records the match into (default out/recordings)");
  role.add_flag("--no-record", options->noRecord, "Do not record the match");
  role.add_option("--bot-processes", options->botProcesses, "Processes the bots are spread over, 1..10 (default 2)")
      ->check(WholeNumberFrom(1, game::GameConfig::MaxPlayer));
  role.add_option("--timeout", options->timeout,
                  "Wall seconds after which everything is stopped, 0..86400 (default 0: only when the match clock "
                  "stands still for a minute)")
      ->check(NumberFrom(0, 86400));
}

}  // namespace skiprock::app
