// One whole match, headless, in one process: a dedicated server world and ten bot client worlds,
// each built from the real scene, connected by the in-memory transport and stepped in lockstep at
// 60 frames per game second. The bots play through the input controller with their fire stick
// released as soon as they can pay for a ball.
//
// Reported from the same run:
//   1. wall time of the whole match, and per game second;
//   2. the server's CPU per physics tick against the bare Box2D step of the same bodies: at a few
//      moments the server's Box2D world is copied into a fresh b2World, with the bricks that the
//      server keeps on its cell grid put back as Box2D boxes, which then steps once inside each
//      server tick of a window, next to the server's own physics step (so both see the same
//      caches), timed step by step and made afresh every few ticks (goal: server tick <= 0.3x the
//      bare step, its whole frame <= 0.5x). Box2D's own profile splits the server's
//      tick into its Box2D step and the rest; the server's whole frame (network, hooks, routines;
//      without the bench's copies and its wire meter's reading of every packet) per tick against
//      the same bare step is the RESULT's frame_ratio;
//   3. bytes per client per second on the wire (the layer's packets plus ENet's and UDP/IPv4's
//      headers) against the bytes of the state changes themselves plus one datagram's headers per
//      frame that carried any (goal: wire <= 1.5x that floor).
//
//   match_bench [--seed N] [--players N] [--seconds S] [--samples N] [--window TICKS] [--recopy TICKS]
//               [--check] [--no-compress]
//
// --seconds plays only the last S seconds of the match clock (a quick run); --window is the ticks per
// comparison window, --recopy how often the bare copy is made afresh within it; --no-compress turns
// the layer's compression off on every peer; --check makes a missed goal the exit status.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bare_world.h"
#include "bench_quick.h"
#include "bot/bot_pilot.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/network_manager.h"
#include "platform/physics/physics_world.h"
#include "tick_clock.h"
#include "ui/ui_player.h"
#include "wire_meter.h"

namespace skiprock::bench {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr uint16_t kPort = 7777;
constexpr double kTickGoal = 0.30;
constexpr double kFrameGoal = 0.50;
constexpr double kWireGoal = 1.5;
/// Game seconds the bots get to join, and the match end to reach every bot.
constexpr float kJoinLimit = 30.0f;
constexpr float kEndLimit = 5.0f;

struct Options {
  uint64_t seed = 1;
  int players = game::GameConfig::MaxPlayer;
  /// A quick run plays the last minute, with two samples.
  float seconds = bench::Quick() ? 60.0f : static_cast<float>(game::GameConfig::GameTime);
  int samples = bench::Quick() ? 2 : 10;
  int window = 100;
  int recopy = 10;
  bool check = false;
  /// The networking layer's compression off on every peer (to weigh its bytes against its CPU).
  bool plain = false;
  /// Bots run the client's ball physics, as a person's client does (`skiprock bot --full-client`).
  bool fullClients = false;
};

void Usage() {
  std::fprintf(
      stderr,
      "usage: match_bench [--seed N] [--players 1..10] [--seconds 10..600] [--samples 1..50]\n"
      "                   [--window 10..1000] [--recopy 1..1000] [--full-clients] [--check] [--no-compress]\n");
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--check") {
      o.check = true;
      continue;
    }
    if (flag == "--no-compress") {
      o.plain = true;
      continue;
    }
    if (flag == "--full-clients") {
      o.fullClients = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    char* end = nullptr;
    const char* text = argv[++i];
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') return std::nullopt;
    if (flag == "--seed" && value >= 0) {
      o.seed = static_cast<uint64_t>(value);
    } else if (flag == "--players" && value >= 1 && value <= game::GameConfig::MaxPlayer) {
      o.players = static_cast<int>(value);
    } else if (flag == "--seconds" && value >= 10 && value <= game::GameConfig::GameTime) {
      o.seconds = static_cast<float>(value);
    } else if (flag == "--samples" && value >= 1 && value <= 50) {
      o.samples = static_cast<int>(value);
    } else if (flag == "--window" && value >= 10 && value <= 1000) {
      o.window = static_cast<int>(value);
    } else if (flag == "--recopy" && value >= 1 && value <= 1000) {
      o.recopy = static_cast<int>(value);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// ---------------------------------------------------------------- the peers

/// The dedicated server. The clock outlives the world, which calls the clock's systems.
struct Server {
  TickClock clock;
  game::HeadlessUI ui;
  std::unique_ptr<engine::World> world;
  game::GameScene scene;
  net::NetworkManager* net = nullptr;
  WireMeter* meter = nullptr;

  game::GameManager& gm() const { return *scene.gameManager; }
};

struct Bot {
  game::HeadlessUI ui;
  std::unique_ptr<engine::World> world;
  game::GameScene scene;
  net::NetworkManager* net = nullptr;
  bot::BotPilot* pilot = nullptr;

  game::GameManager& gm() const { return *scene.gameManager; }
  bool Playing() const { return gm().OwnerPlayer != nullptr && gm().GameStatus == game::GameStatus::Playing; }
  bool Ended() const { return ui.lastDialog == "dialog_game_end"; }
};

std::unique_ptr<Server> MakeServer(net::MemoryNetwork& network, uint64_t seed) {
  auto s = std::make_unique<Server>();
  s->world = std::make_unique<engine::World>("server", seed);
  engine::World& world = *s->world;
  s->clock.Install(world);  // before the scene: its marks must bracket the physics
  engine::World::Scope scope(world);
  world.SetSingleton<game::Screens>(&s->ui);
  s->net = &net::NetworkManager::Of(world);
  auto meter = std::make_unique<WireMeter>(network.CreateTransport(), EnetWireModel::Enet13());
  s->meter = meter.get();
  s->meter->Observe(*s->net);
  s->net->SetTransport(std::move(meter));
  s->net->settings().port = kPort;
  s->scene = game::BuildGameScene(world);
  s->gm().StartServer();
  return s;
}

/// A player that fires as soon as it can pay: no pause after a release, the shortest hold.
bot::BotStyle EagerStyle(uint64_t seed) {
  bot::BotStyle style;
  engine::Random random(seed ^ 0x9E3779B97F4A7C15ull);
  style.useKeys = random.Range(0, 3) == 0;  // about a third walk with the keys, as `skiprock bot` does
  style.minFirePause = style.maxFirePause = 0.0f;
  style.minHoldFrames = style.maxHoldFrames = 1;
  return style;
}

std::unique_ptr<Bot> MakeBot(net::MemoryNetwork& network, int index, uint64_t seed, bool fullClient) {
  auto b = std::make_unique<Bot>();
  const uint64_t botSeed = seed * 1000003ull + static_cast<uint64_t>(index);
  b->world = std::make_unique<engine::World>("bot-" + std::to_string(index), botSeed);
  engine::World& world = *b->world;
  engine::World::Scope scope(world);
  world.SetSingleton<game::Screens>(&b->ui);
  b->net = &net::NetworkManager::Of(world);
  b->net->SetTransport(network.CreateTransport());
  b->scene = game::BuildGameScene(world);
  physics::PhysicsWorld::Of(world).SetSimulating(fullClient);  // as `skiprock bot` does
  // The pilot comes first on the object, so the controller reads this frame's controls.
  b->pilot = b->scene.uiPlayer->AddComponent<bot::BotPilot>(botSeed, EagerStyle(botSeed));
  auto* controller = b->scene.uiPlayer->AddComponent<ui::UIPlayer>();
  controller->moveButton = &b->pilot->moveStick();
  controller->shootButton = &b->pilot->fireStick();
  b->gm().StartClient(game::ServerInfo("127.0.0.1", kPort, 0, 0));
  return b;
}

// ---------------------------------------------------------------- measurements

/// One comparison window: the server's ticks and as many bare steps of its bodies, side by side.
struct Sample {
  float clock = 0.0f;
  int bodies = 0;
  int awakeDynamic = 0;
  int fixtures = 0;
  int contacts = 0;
  int ticks = 0;
  double bareSeconds = 0.0;
  /// Of them, the steps taken just after the server's physics phase and just before it.
  double bareAfterSeconds = 0.0, bareBeforeSeconds = 0.0;
  int bareAfterSteps = 0, bareBeforeSteps = 0;
  double fixedSeconds = 0.0;
  double physicsSeconds = 0.0;
  double frameSeconds = 0.0;  ///< the server's whole frames in the window
  StepProfile serverBox2d;    ///< Box2D's timing of the server's steps in the window
  StepProfile bareBox2d;      ///< and of the copy's
  int copies = 0;             ///< copies of the server's world made for the window
};

/// Steps a copy of the server's bodies once for every server tick of a window, inside the server's
/// own tick: on even ticks just after its physics phase, on odd ticks just before it, so that the
/// copy and the server share the cache state of the moment and neither gets the warmer half. The
/// copy is made again every few ticks, so it never drifts far from the server's world (whose game
/// code captures bricks, ends balls and spawns new ones meanwhile).
class SampleRun {
 public:
  SampleRun(physics::PhysicsWorld& source, const TickClock& clock, double frameSeconds, float matchClock, int window,
            int recopyEvery)
      : source_(source),
        clock_(clock),
        window_(window),
        recopyEvery_(recopyEvery),
        startTotals_(clock.totals()),
        startFrameSeconds_(frameSeconds) {
    sample_.clock = matchClock;
    for (const b2Body* b = source.box2d().GetBodyList(); b != nullptr; b = b->GetNext()) {
      if (b->GetType() == b2_dynamicBody && b->IsEnabled() && b->IsAwake()) ++sample_.awakeDynamic;
    }
    sample_.contacts = source.box2d().GetContactCount();
    Recopy();
    sample_.bodies = bare_->bodyCount();
    sample_.fixtures = bare_->fixtureCount();
  }

  /// The clock's neighbour: called just before and just after each server tick's physics phase.
  void AtTick(TickClock::Moment moment) {
    if (tick_ >= window_) return;
    if (moment == TickClock::Moment::BeforePhysics) {
      if (tick_ % 2 == 1) {
        sample_.bareBeforeSeconds += TimedStep();
        ++sample_.bareBeforeSteps;
      }
      return;
    }
    if (tick_ % 2 == 0) {
      sample_.bareAfterSeconds += TimedStep();
      ++sample_.bareAfterSteps;
    }
    if (++tick_ == window_) {
      const TickClock::Totals& now = clock_.totals();
      sample_.fixedSeconds = now.fixedSeconds - startTotals_.fixedSeconds;
      sample_.physicsSeconds = now.physicsSeconds - startTotals_.physicsSeconds;
      sample_.serverBox2d = now.box2d - startTotals_.box2d;
      sample_.ticks = static_cast<int>(now.ticks - startTotals_.ticks);
    } else if (tick_ % recopyEvery_ == 0) {
      Recopy();
    }
  }

  bool Done() const { return tick_ >= window_; }

  /// The window's figures; `frameSeconds` is the server's frame time so far (neighbour excluded).
  const Sample& Finish(double frameSeconds) {
    sample_.bareSeconds = sample_.bareAfterSeconds + sample_.bareBeforeSeconds;
    sample_.frameSeconds = frameSeconds - startFrameSeconds_;
    return sample_;
  }

 private:
  void Recopy() {
    // The bricks that the server keeps on its cell grid go into the copy as Box2D boxes.
    bare_ = std::make_unique<BareWorld>(source_.box2d(), source_.grid(), source_.layers());
    // The first step of a fresh world finds every pair and begins every contact at once; the
    // server's world did that long ago. One untimed step puts the copy into the same steady state.
    bare_->Step(engine::World::kFixedStep, physics::PhysicsWorld::kVelocityIterations,
                physics::PhysicsWorld::kPositionIterations);
    ++sample_.copies;
  }

  double TimedStep() {
    const BenchClock::time_point t0 = BenchClock::now();
    bare_->Step(engine::World::kFixedStep, physics::PhysicsWorld::kVelocityIterations,
                physics::PhysicsWorld::kPositionIterations);
    const double seconds = SecondsBetween(t0, BenchClock::now());
    sample_.bareBox2d.Add(bare_->box2d().GetProfile());
    return seconds;
  }

  physics::PhysicsWorld& source_;
  const TickClock& clock_;
  int window_;
  int recopyEvery_;
  std::unique_ptr<BareWorld> bare_;
  TickClock::Totals startTotals_;
  double startFrameSeconds_;
  int tick_ = 0;
  Sample sample_;
};

struct BallStats {
  uint64_t frames = 0;
  double sum = 0.0;
  int most = 0;
  int mostForOne = 0;
  uint64_t playerFramesAtCap = 0;

  void Add(game::GameManager& gm) {
    int total = 0;
    for (const auto& [client, player] : gm.PlayersDic()) {
      if (player == nullptr) continue;
      total += player->BallCount();
      mostForOne = std::max(mostForOne, player->BallCount());
      if (player->BallCount() >= game::GameConfig::MaxPlayerBall) ++playerFramesAtCap;
    }
    ++frames;
    sum += total;
    most = std::max(most, total);
  }
};

// ---------------------------------------------------------------- report

const char* Verdict(double ratio, double goal) { return ratio <= goal ? "goal met" : "GOAL MISSED"; }

double Us(double seconds, double count) { return count > 0 ? seconds * 1e6 / count : 0.0; }

void PrintBreakdown(const char* title, const std::map<std::string, WireMeter::Category>& categories,
                    double perClientSecond, uint64_t wireTotal) {
  std::vector<std::pair<std::string, WireMeter::Category>> rows(categories.begin(), categories.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
  std::printf("%s\n", title);
  std::printf("    %-44s %10s %12s %10s %7s\n", "what", "messages", "bytes", "B/client/s", "share");
  for (const auto& [name, c] : rows) {
    std::printf("    %-44s %10" PRIu64 " %12" PRIu64 " %10.1f %6.1f%%\n", name.c_str(), c.messages, c.bytes,
                static_cast<double>(c.bytes) * perClientSecond,
                wireTotal > 0 ? 100.0 * static_cast<double>(c.bytes) / static_cast<double>(wireTotal) : 0.0);
  }
}

struct RunResult {
  double setupSeconds = 0.0;
  double wallSeconds = 0.0;
  double serverFrameSeconds = 0.0;
  double botFrameSeconds = 0.0;
  double bareSideSeconds = 0.0;
  double meterSeconds = 0.0;  ///< the wire meter's reading inside the server's frames
  uint64_t frames = 0;
  float matchSeconds = 0.0f;
  uint64_t serverTicks = 0;
  uint64_t releases = 0;
  std::vector<Sample> samples;
  BallStats balls;
  std::vector<int> ranks;
};

int Report(const Options& o, const Server& server, const RunResult& r) {
  const TickClock::Totals& ticks = server.clock.totals();
  const WireMeter::Totals& w = server.meter->totals();
  const net::NetworkManager::Counters layer = server.net->Totals();
  const double clients = static_cast<double>(o.players);
  const double seconds = static_cast<double>(r.matchSeconds);

  std::printf("\n=== match_bench: one match, 1 server + %d bots, in-memory link, %.0f game s (seed %" PRIu64 ") ===\n",
              o.players, seconds, o.seed);
  std::printf("play: %" PRIu64 " frames, %" PRIu64 " server physics ticks, %" PRIu64 " fire-stick releases\n", r.frames,
              r.serverTicks, r.releases);
  std::printf(
      "balls in flight (all players): mean %.1f, most %d; most for one player %d (cap %d), "
      "player-frames at the cap %" PRIu64 "\n",
      r.balls.frames ? r.balls.sum / static_cast<double>(r.balls.frames) : 0.0, r.balls.most, r.balls.mostForOne,
      game::GameConfig::MaxPlayerBall, r.balls.playerFramesAtCap);
  std::printf("ranks:");
  for (size_t i = 0; i < r.ranks.size(); ++i) std::printf(" bot-%zu=%d", i, r.ranks[i]);
  std::printf("\n");

  std::printf("\n[1] wall time\n");
  std::printf("    setup (11 worlds built)          %9.3f s\n", r.setupSeconds);
  std::printf("    whole match                      %9.3f s   (%.2f ms per game second)\n", r.wallSeconds,
              1e3 * r.wallSeconds / seconds);
  std::printf("      server world frames            %9.3f s\n", r.serverFrameSeconds);
  std::printf("      %2d bot world frames            %9.3f s   (%.2fx the server's; bots %s)\n", o.players,
              r.botFrameSeconds, r.serverFrameSeconds > 0 ? r.botFrameSeconds / r.serverFrameSeconds : 0.0,
              o.fullClients ? "simulate the balls' flight" : "read replicated state only");
  std::printf("      bare Box2D copies (the bench)  %9.3f s\n", r.bareSideSeconds);
  std::printf("      wire meter reading (the bench) %9.3f s\n", r.meterSeconds);

  double sFixed = 0, sPhysics = 0, sFrame = 0, sBare = 0, sTicks = 0;
  StepProfile sServerBox2d, sBareBox2d;
  std::printf("\n[2] server CPU per physics tick against the bare Box2D step of the same bodies\n");
  std::printf("    %6s %6s %8s %5s %8s | %7s %7s %7s %7s %7s | %6s %6s\n", "clock", "bodies", "fixtures", "awake",
              "contacts", "bare", "sv b2d", "physics", "tick", "frame", "tick/b", "b2d/b");
  for (const Sample& s : r.samples) {
    const double bare = Us(s.bareSeconds, s.ticks);
    const double tick = Us(s.fixedSeconds, s.ticks);
    const double serverStep = Us(s.serverBox2d.step, s.ticks);
    std::printf("    %6.1f %6d %8d %5d %8d | %7.1f %7.1f %7.1f %7.1f %7.1f | %6.2f %6.2f\n", s.clock, s.bodies,
                s.fixtures, s.awakeDynamic, s.contacts, bare, serverStep, Us(s.physicsSeconds, s.ticks), tick,
                Us(s.frameSeconds, s.ticks), bare > 0 ? tick / bare : 0, bare > 0 ? serverStep / bare : 0);
    sFixed += s.fixedSeconds;
    sPhysics += s.physicsSeconds;
    sFrame += s.frameSeconds;
    sBare += s.bareSeconds;
    sTicks += s.ticks;
    sServerBox2d += s.serverBox2d;
    sBareBox2d += s.bareBox2d;
  }
  std::printf(
      "    (us per tick; awake: moving balls; sv b2d: Box2D's own timing of the server's step; physics: "
      "that step with the body sync and the contact handlers; tick: with the tick hooks too; frame: the "
      "server's whole frame per tick)\n");
  const double tickRatio = sBare > 0 ? sFixed / sBare : 0.0;
  const double frameRatio = sBare > 0 ? sFrame / sBare : 0.0;
  auto parts = [&](const StepProfile& p) {
    std::printf("collide %.1f, solve %.1f (broad phase %.1f), TOI %.1f", Us(p.collide, sTicks), Us(p.solve, sTicks),
                Us(p.broadphase, sTicks), Us(p.toi, sTicks));
  };
  double afterS = 0, beforeS = 0, afterN = 0, beforeN = 0;
  for (const Sample& s : r.samples) {
    afterS += s.bareAfterSeconds;
    beforeS += s.bareBeforeSeconds;
    afterN += s.bareAfterSteps;
    beforeN += s.bareBeforeSteps;
  }
  std::printf(
      "    windows: %zu x %d ticks, the copy made afresh every %d ticks; bare steps just after the server's "
      "physics %.1f us, just before it %.1f us\n",
      r.samples.size(), o.window, o.recopy, Us(afterS, afterN), Us(beforeS, beforeN));
  std::printf("    bare Box2D step                          %9.1f us               [Box2D: step %.1f: ",
              Us(sBare, sTicks), Us(sBareBox2d.step, sTicks));
  parts(sBareBox2d);
  std::printf("]\n    server Box2D step (Box2D's timing)       %9.1f us   %.2fx bare   [",
              Us(sServerBox2d.step, sTicks), sBare > 0 ? sServerBox2d.step / sBare : 0.0);
  parts(sServerBox2d);
  std::printf(
      "]\n    server physics phase (step+sync+events)  %9.1f us   %.2fx bare   (sync and contact handlers %.1f us)\n",
      Us(sPhysics, sTicks), sBare > 0 ? sPhysics / sBare : 0.0, Us(sPhysics - sServerBox2d.step, sTicks));
  std::printf("    server fixed tick (hooks+physics phase)  %9.1f us   %.2fx bare   (goal <= %.2fx: %s)\n",
              Us(sFixed, sTicks), tickRatio, kTickGoal, Verdict(tickRatio, kTickGoal));
  std::printf(
      "    server whole frame, per tick             %9.1f us   %.2fx bare   (all server work: network, "
      "frame hooks, routines; goal <= %.2fx: %s)\n",
      Us(sFrame, sTicks), frameRatio, kFrameGoal, Verdict(frameRatio, kFrameGoal));
  std::printf(
      "    whole match: fixed tick %.1f us (Box2D step %.1f us), physics phase %.1f us, whole frame %.1f us per "
      "tick (%" PRIu64 " ticks)\n",
      Us(ticks.fixedSeconds, static_cast<double>(ticks.ticks)), Us(ticks.box2d.step, static_cast<double>(ticks.ticks)),
      Us(ticks.physicsSeconds, static_cast<double>(ticks.ticks)),
      Us(r.serverFrameSeconds, static_cast<double>(r.serverTicks)), ticks.ticks);

  const double perClientSecond = 1.0 / (clients * seconds);
  const double wire = static_cast<double>(w.wireBytesOut) * perClientSecond;
  const double floor = static_cast<double>(w.floorBytes) * perClientSecond;
  const double wireRatio = floor > 0 ? wire / floor : 0.0;
  const EnetWireModel model = EnetWireModel::Enet13();
  std::printf("\n[3] bytes per client per second, server to clients (%d clients, %zu connections metered, %.0f s)\n",
              o.players, server.meter->connectionsSeen(), seconds);
  std::printf(
      "    ENet model: MTU %zu, datagram header %zu, reliable command %zu, fragment command %zu, ack %zu, "
      "IPv4+UDP %zu\n",
      model.mtu, model.protocolHeader, model.reliableCommand, model.fragmentCommand, model.acknowledge,
      model.ipUdpHeaders);
  std::printf("    layer bytesOut (NetworkManager::Totals)   %12" PRIu64 " B  (metered packets %" PRIu64 " B, %" PRIu64
              " packets)\n",
              layer.bytesOut, w.packetBytesOut, w.packetsOut);
  std::printf("    payload before compression               %9.1f B/client/s\n",
              static_cast<double>(w.packetBytesOut + w.compressionSavedBytes) * perClientSecond);
  std::printf("    payload (packets as sent)                %9.1f B/client/s\n",
              static_cast<double>(w.packetBytesOut) * perClientSecond);
  std::printf("    + ENet commands                          %9.1f B/client/s\n",
              static_cast<double>(w.commandHeaderBytes) * perClientSecond);
  std::printf("    + datagram headers                       %9.1f B/client/s  (%" PRIu64 " datagrams, %.1f/client/s)\n",
              static_cast<double>(w.datagramHeaderBytes) * perClientSecond, w.datagramsOut,
              static_cast<double>(w.datagramsOut) * perClientSecond);
  std::printf("    = wire                                   %9.1f B/client/s\n", wire);
  std::printf("    state changes: %" PRIu64 " brick changes (%" PRIu64 " captures), %" PRIu64
              " contact corrections, to all clients\n",
              w.brickChanges, w.captures, w.corrections);
  std::printf("    floor: changes %.1f B/client/s + %.1f datagrams/client/s x %zu B = %9.1f B/client/s\n",
              static_cast<double>(w.floorChangeBytes) * perClientSecond,
              static_cast<double>(w.floorDatagrams) * perClientSecond, model.DatagramFloor(), floor);
  std::printf("    wire / floor = %.2fx   (goal <= %.1fx: %s)\n", wireRatio, kWireGoal, Verdict(wireRatio, kWireGoal));
  std::printf("    (ENet acknowledgements of the clients' packets would add %.1f B/client/s: %.2fx with them)\n",
              static_cast<double>(w.ackBytesOut) * perClientSecond,
              floor > 0 ? (wire + static_cast<double>(w.ackBytesOut) * perClientSecond) / floor : 0.0);
  std::printf("    clients to server: %.1f B/client/s payload in %.1f packets/client/s\n",
              static_cast<double>(w.packetBytesIn) * perClientSecond,
              static_cast<double>(w.packetsIn) * perClientSecond);

  std::map<std::string, WireMeter::Category> sent = server.meter->sent();
  sent["~ ENet commands"] = {w.packetsOut, w.commandHeaderBytes};
  sent["~ ENet + IPv4 + UDP datagram headers"] = {w.datagramsOut, w.datagramHeaderBytes};
  std::printf("\n");
  // The categories are the packets' contents before compression; their shares are of that sum.
  PrintBreakdown("    where the wire bytes go, before compression (server to clients, all clients):", sent,
                 perClientSecond, w.wireBytesOut + w.compressionSavedBytes);
  PrintBreakdown("    what the clients send (payload):", server.meter->received(), perClientSecond, w.packetBytesIn);

  const bool met = tickRatio <= kTickGoal && frameRatio <= kFrameGoal && wireRatio <= kWireGoal;
  std::printf(
      "\nRESULT tick_ratio=%.3f frame_ratio=%.3f wire_ratio=%.3f wall_s=%.3f wall_ms_per_game_s=%.3f wire_Bpcs=%.1f "
      "floor_Bpcs=%.1f %s\n",
      tickRatio, frameRatio, wireRatio, r.wallSeconds, 1e3 * r.wallSeconds / seconds, wire, floor,
      met ? "goals_met" : "goals_missed");
  return o.check && !met ? 1 : 0;
}

// ---------------------------------------------------------------- the run

/// Warnings and errors of the run, by world and text, most frequent first.
void PrintLogSummary(const engine::LogCapture& log) {
  std::map<std::string, uint64_t> counts;
  for (const engine::LogLine& line : log.Lines()) {
    if (line.level == engine::LogLevel::Info) continue;
    const bool server = line.logger == "server";
    const char* level = line.level == engine::LogLevel::Error ? "error" : "warning";
    counts[std::string(level) + " [" + (server ? "server" : "bots") + "] " + line.text]++;
  }
  std::vector<std::pair<std::string, uint64_t>> rows(counts.begin(), counts.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::printf("\nlog: %zu distinct warning/error texts\n", rows.size());
  for (size_t i = 0; i < rows.size() && i < 12; ++i)
    std::printf("    %8" PRIu64 "  %s\n", rows[i].second, rows[i].first.c_str());
}

int Run(const Options& o) {
  // The game's lines are kept for a summary at the end rather than printed as they come.
  engine::Log::SetConsole(true, engine::LogLevel::Error);
  engine::LogCapture log;
  RunResult r;
  const BenchClock::time_point setupStart = BenchClock::now();
  net::MemoryNetwork network(o.seed);
  std::unique_ptr<Server> server = MakeServer(network, o.seed);
  std::vector<std::unique_ptr<Bot>> bots;
  for (int i = 0; i < o.players; ++i) bots.push_back(MakeBot(network, i, o.seed, o.fullClients));
  if (o.plain) {
    server->net->settings().compress = false;
    for (auto& b : bots) b->net->settings().compress = false;
  }
  r.setupSeconds = SecondsBetween(setupStart, BenchClock::now());

  engine::World& sw = *server->world;
  game::GameManager& gm = server->gm();
  physics::PhysicsWorld& serverPhysics = physics::PhysicsWorld::Of(sw);

  std::optional<SampleRun> sampling;
  server->clock.SetNeighbour([&](TickClock::Moment moment) {
    if (sampling) sampling->AtTick(moment);
  });
  // Every world steps the same frame, so all of them share one game time, as the link needs.
  auto frame = [&] {
    const double neighbourBefore = server->clock.totals().neighbourSeconds;
    const double meterBefore = server->meter->ownSeconds();
    BenchClock::time_point t0 = BenchClock::now();
    sw.Step(kFrame);
    const double neighbour = server->clock.totals().neighbourSeconds - neighbourBefore;
    // The bench's own work inside the frame (the bare copy, the meter's reading) is not the server's.
    r.serverFrameSeconds +=
        SecondsBetween(t0, BenchClock::now()) - neighbour - (server->meter->ownSeconds() - meterBefore);
    r.bareSideSeconds += neighbour;
    r.meterSeconds += server->meter->ownSeconds() - meterBefore;
    server->meter->EndFrame();
    if (sampling && sampling->Done()) {
      r.samples.push_back(sampling->Finish(r.serverFrameSeconds));
      sampling.reset();
    }
    t0 = BenchClock::now();
    for (auto& b : bots) b->world->Step(kFrame);
    r.botFrameSeconds += SecondsBetween(t0, BenchClock::now());
    ++r.frames;
  };

  const BenchClock::time_point playStart = BenchClock::now();
  const uint64_t ticksAtStart = sw.fixedTickCount();
  const int joinFrames = static_cast<int>(kJoinLimit / kFrame);
  auto allPlaying = [&] { return std::all_of(bots.begin(), bots.end(), [](const auto& b) { return b->Playing(); }); };
  for (int i = 0; i < joinFrames && !allPlaying(); ++i) frame();
  if (!allPlaying()) {
    std::fprintf(stderr, "match_bench: the bots did not all join within %.0f game seconds\n", kJoinLimit);
    return 1;
  }
  const float total = static_cast<float>(game::GameConfig::GameTime);
  if (o.seconds < total) gm.DebugSetGameTimer(std::max(gm.GameTimer(), total - o.seconds));
  const float startClock = gm.GameTimer();
  const float span = total - startClock;

  int nextSample = 0;
  const int playFrames = static_cast<int>((span + 1.0f) / kFrame);
  for (int i = 0; i < playFrames && gm.GameStatus == game::GameStatus::Playing; ++i) {
    const float clock = gm.GameTimer();
    if (!sampling && nextSample < o.samples &&
        clock >= startClock + span * (static_cast<float>(nextSample) + 0.5f) / static_cast<float>(o.samples)) {
      const BenchClock::time_point b0 = BenchClock::now();
      sampling.emplace(serverPhysics, server->clock, r.serverFrameSeconds, clock, o.window, o.recopy);
      r.bareSideSeconds += SecondsBetween(b0, BenchClock::now());
      ++nextSample;
    }
    frame();
    r.balls.Add(gm);
  }
  const bool ended = gm.GameStatus != game::GameStatus::Playing;
  const int endFrames = static_cast<int>(kEndLimit / kFrame);
  for (int i = 0; i < endFrames; ++i) {
    if (std::all_of(bots.begin(), bots.end(), [](const auto& b) { return b->Ended() || !b->net->IsListening(); }))
      break;
    frame();
  }
  sampling.reset();
  server->clock.SetNeighbour({});
  r.wallSeconds = SecondsBetween(playStart, BenchClock::now());
  r.matchSeconds = span;
  r.serverTicks = sw.fixedTickCount() - ticksAtStart;
  for (auto& b : bots) {
    r.releases += b->pilot->releases();
    r.ranks.push_back(b->Ended() ? b->ui.lastDialogData : 0);
  }
  if (!ended) {
    std::fprintf(stderr, "match_bench: the match did not end\n");
    return 1;
  }

  const int status = Report(o, *server, r);

  for (auto it = bots.rbegin(); it != bots.rend(); ++it) {
    engine::World::Scope scope(*(*it)->world);
    if ((*it)->net->IsListening()) (*it)->net->Shutdown();
  }
  {
    engine::World::Scope scope(sw);
    server->net->Shutdown();
  }
  bots.clear();
  server.reset();
  PrintLogSummary(log);
  return status;
}

}  // namespace
}  // namespace skiprock::bench

int main(int argc, char** argv) {
  const std::optional<skiprock::bench::Options> options = skiprock::bench::Parse(argc, argv);
  if (!options) {
    skiprock::bench::Usage();
    return 2;
  }
  return skiprock::bench::Run(*options);
}
