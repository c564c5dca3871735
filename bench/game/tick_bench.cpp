// The server's physics tick with a field full of balls: a dedicated server world built from the real
// scene, ten bases on their start positions, and a fixed number of normal balls in flight (each one
// that ends is replaced at once by a new one from a random player's base). With no clients this is
// the tick alone, the part of a match that grows with the balls; with clients (bot worlds that only
// read the replicated state, joined over the in-memory link, their bases the ten) the server's
// whole frame carries the sends to them too, and is reported per tick beside the tick.
//
// Per tick it records the server's fixed tick (tick hooks + physics phase: Box2D step, cell
// contacts, body sync, the game's contact handlers) and, in the same run, the bare Box2D step of
// the same bodies with the bricks as Box2D boxes (copies of the server's world, made afresh every
// few ticks, stepped next to the server's tick). Reports p50, p99 and mean of both, and the ratio.
//
//   tick_bench [--no-bare] [--balls N[,N...]] [--clients N[,N...]] [--seconds S] [--seed N]
//
// --clients defaults to 0,10: each ball count runs without clients and with ten.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bare_world.h"
#include "bench_quick.h"
#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/net/network_object_pool.h"
#include "game/rules/config.h"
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
#include "platform/netcode/network_object.h"
#include "platform/physics/physics_world.h"
#include "tick_clock.h"

namespace skiprock::bench {
namespace {

// These seconds of game time run before the neighbour is set and before the first sample is taken,
// so the ticks in which the field is first filled stay out of both figures.
constexpr float kWarmUpSeconds = 5.0f;
// The copy is stepped on its own and drifts away from the server's bodies, so it lives for ten
// timed steps and is then made afresh. A larger value compares less alike worlds, a smaller one
// spends more uncounted time on copying.
constexpr int kRecopyEvery = 10;

struct Options {
  std::vector<int> balls = bench::Quick() ? std::vector<int>{300} : std::vector<int>{300, 600};
  std::vector<int> clients{0, 10};
  float seconds = bench::Quick() ? 3.0f : 20.0f;
  uint64_t seed = 1;
  bool bare = true;  ///< --no-bare leaves the reference out (for profiling the server alone)
};

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  int i = 1;
  if (argc > 1 && std::string(argv[1]) == "--no-bare") {
    o.bare = false;
    ++i;
  }
  for (; i + 1 < argc; i += 2) {
    const std::string flag = argv[i], value = argv[i + 1];
    char* end = nullptr;
    if (flag == "--balls" || flag == "--clients") {
      const bool balls = flag == "--balls";
      std::vector<int>& into = balls ? o.balls : o.clients;
      into.clear();
      std::stringstream list(value);
      for (std::string item; std::getline(list, item, ',');) {
        const long n = std::strtol(item.c_str(), &end, 10);
        if (*end != '\0' || n < (balls ? 1 : 0) || n > (balls ? 2000 : game::GameConfig::MaxPlayer))
          return std::nullopt;
        into.push_back(static_cast<int>(n));
      }
      if (into.empty()) return std::nullopt;
    } else if (flag == "--seconds") {
      o.seconds = std::strtof(value.c_str(), &end);
      if (*end != '\0' || o.seconds < 1.0f || o.seconds > 600.0f) return std::nullopt;
    } else if (flag == "--seed") {
      o.seed = std::strtoull(value.c_str(), &end, 10);
      if (*end != '\0') return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (i != argc) return std::nullopt;
  return o;
}

struct Percentiles {
  double p50 = 0, p99 = 0, mean = 0;
};

// Takes the samples by value because it sorts them, which leaves the caller's order alone. No
// samples give all zeros.
Percentiles Of(std::vector<double> v) {
  Percentiles p;
  if (v.empty()) return p;
  std::sort(v.begin(), v.end());
  p.p50 = v[v.size() / 2];
  // 200 samples give index 198. With 100 samples or fewer this is the last index, so p99 is then
  // simply the maximum.
  p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
  double sum = 0;
  for (double x : v) sum += x;
  p.mean = sum / static_cast<double>(v.size());
  return p;
}

struct Result {
  int balls = 0;
  int clients = 0;
  Percentiles tick, physics, bare;
  /// The server's whole frames, per tick.
  double frameMeanPerTick = 0;
  double meanBallsInFlight = 0;
  uint64_t ticks = 0;
};

/// A client that only reads the replicated state, as `skiprock bot` does (its balls' flight is not
/// simulated); it joins and stays, it does not play.
struct Client {
  game::HeadlessUI ui;
  std::unique_ptr<engine::World> world;
  game::GameScene scene;
};

class Field {
 public:
  Field(uint64_t seed, int balls, int clients) : balls_(balls), random_(seed ^ 0x5EEDull), network_(seed) {
    world_ = std::make_unique<engine::World>("server", seed);
    clock_.Install(*world_);
    engine::World::Scope scope(*world_);
    world_->SetSingleton<game::Screens>(&ui_);
    net_ = &net::NetworkManager::Of(*world_);
    net_->SetTransport(network_.CreateTransport());
    net_->settings().port = 7777;
    scene_ = game::BuildGameScene(*world_);
    scene_.gameManager->StartServer();
    world_->Step(engine::World::kFixedStep);
    for (int i = 0; i < clients; ++i) clients_.push_back(MakeClient(seed, i));
    // The clients' players bring their bases; the other start positions get one each.
    for (int f = 0; f < 600 && scene_.gameManager->GetPlayerCount() < clients; ++f) StepAll();
    game::BattleMap* map = scene_.gameManager->BattleMap;
    for (int p = static_cast<int>(clients_.size()); p < game::GameConfig::MaxPlayer; ++p)
      map->AddPlayerBase(game::Config::Get().PlayerStartPos[static_cast<size_t>(p)], p);
  }
  ~Field() {
    for (auto& c : clients_) {
      engine::World::Scope scope(*c->world);
      net::NetworkManager::Of(*c->world).Shutdown();
    }
    engine::World::Scope scope(*world_);
    net_->Shutdown();
  }
  bool AllJoined() const { return scene_.gameManager->GetPlayerCount() >= static_cast<int>(clients_.size()); }

  Result Run(float seconds, bool withBare) {
    engine::World::Scope scope(*world_);
    for (float t = 0; t < kWarmUpSeconds; t += engine::World::kFixedStep) Frame(nullptr);
    Result r;
    r.balls = balls_;
    std::vector<double> tick, physics, bare;
    clock_.SetNeighbour([&](TickClock::Moment m) {
      if (!withBare || m != TickClock::Moment::AfterPhysics) return;
      if (!bare_ || ticksSinceCopy_ >= kRecopyEvery) {
        physics::PhysicsWorld& p = physics::PhysicsWorld::Of(*world_);
        bare_ = std::make_unique<BareWorld>(p.box2d(), p.grid(), p.layers());
        bare_->Step(engine::World::kFixedStep, physics::PhysicsWorld::kVelocityIterations,
                    physics::PhysicsWorld::kPositionIterations);  // finds every pair: not counted
        ticksSinceCopy_ = 0;
      }
      const BenchClock::time_point t0 = BenchClock::now();
      bare_->Step(engine::World::kFixedStep, physics::PhysicsWorld::kVelocityIterations,
                  physics::PhysicsWorld::kPositionIterations);
      bare.push_back(SecondsBetween(t0, BenchClock::now()) * 1e6);
      ++ticksSinceCopy_;
    });
    double inFlight = 0;
    double frameSeconds = 0;
    r.clients = static_cast<int>(clients_.size());
    for (float t = 0; t < seconds; t += engine::World::kFixedStep) {
      const TickClock::Totals before = clock_.totals();
      const double neighbourBefore = before.neighbourSeconds;
      const BenchClock::time_point f0 = BenchClock::now();
      Frame(&inFlight);
      frameSeconds += SecondsBetween(f0, BenchClock::now()) - (clock_.totals().neighbourSeconds - neighbourBefore);
      const TickClock::Totals& after = clock_.totals();
      if (after.ticks != before.ticks + 1) continue;
      tick.push_back((after.fixedSeconds - before.fixedSeconds) * 1e6);
      physics.push_back((after.physicsSeconds - before.physicsSeconds) * 1e6);
      ++r.ticks;
    }
    clock_.SetNeighbour({});
    r.tick = Of(tick);
    r.physics = Of(physics);
    r.bare = Of(bare);
    r.meanBallsInFlight = r.ticks ? inFlight / static_cast<double>(r.ticks) : 0;
    r.frameMeanPerTick = r.ticks ? frameSeconds * 1e6 / static_cast<double>(r.ticks) : 0;
    return r;
  }

 private:
  void Frame(double* inFlight) {
    TopUp();
    if (inFlight != nullptr) *inFlight += static_cast<double>(live_.size());
    world_->Step(engine::World::kFixedStep);
    StepClients();
  }

  void StepClients() {
    for (auto& c : clients_) {
      engine::World::Scope scope(*c->world);
      c->world->Step(engine::World::kFixedStep);
    }
  }
  void StepAll() {
    {
      engine::World::Scope scope(*world_);
      world_->Step(engine::World::kFixedStep);
    }
    StepClients();
  }

  std::unique_ptr<Client> MakeClient(uint64_t seed, int index) {
    auto c = std::make_unique<Client>();
    c->world = std::make_unique<engine::World>("client-" + std::to_string(index),
                                               seed * 1000003ull + static_cast<uint64_t>(index));
    engine::World::Scope scope(*c->world);
    c->world->SetSingleton<game::Screens>(&c->ui);
    net::NetworkManager::Of(*c->world).SetTransport(network_.CreateTransport());
    c->scene = game::BuildGameScene(*c->world);
    physics::PhysicsWorld::Of(*c->world).SetSimulating(false);
    c->scene.gameManager->StartClient(game::ServerInfo("127.0.0.1", 7777, 0, 0));
    return c;
  }

  void TopUp() {
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [&](engine::ObjectId id) {
                                 // Ids are kept instead of pointers because an ended ball's object
                                 // may be gone. As balls come from a pool, an object that still
                                 // exists but is inactive counts as ended too.
                                 engine::GameObject* go = world_->Get(id);
                                 return go == nullptr || go->IsDestroyed() || !go->activeSelf();
                               }),
                live_.end());
    game::NetworkObjectPool* pool = game::NetworkObjectPool::Singleton();
    const engine::Template* ball = scene_.gameManager->GetBall(0);
    while (static_cast<int>(live_.size()) < balls_) {
      const int p = random_.Range(0, game::GameConfig::MaxPlayer);
      const engine::Vec3 at = game::Config::Get().PlayerStartPos[static_cast<size_t>(p)];
      // Scales the random value to a full turn in radians; its cosine and sine then give a
      // direction of length 1.
      const float angle = random_.Value() * 6.2831853f;
      net::NetworkObject* object = pool->GetNetworkObject(*ball, at, 0.0f);
      // Leaves the field short for this frame; the next frame tries again.
      if (object == nullptr) return;
      auto* b = object->gameObject().GetComponent<game::BallBase>();
      b->Init({std::cos(angle), std::sin(angle), 0.0f}, at, p, 0);
      object->Spawn();
      live_.push_back(object->gameObject().id());
    }
  }

  int balls_;
  engine::Random random_;
  net::MemoryNetwork network_;
  TickClock clock_;
  game::HeadlessUI ui_;
  std::unique_ptr<engine::World> world_;
  game::GameScene scene_;
  net::NetworkManager* net_ = nullptr;
  std::vector<engine::ObjectId> live_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::unique_ptr<BareWorld> bare_;
  int ticksSinceCopy_ = 0;
};

}  // namespace
}  // namespace skiprock::bench

int main(int argc, char** argv) {
  using namespace skiprock::bench;
  const std::optional<Options> o = Parse(argc, argv);
  if (!o) {
    std::fprintf(
        stderr,
        "usage: tick_bench [--no-bare] [--balls N[,N...]] [--clients 0..10[,...]] [--seconds 1..600] [--seed N]\n");
    return 2;
  }
  skiprock::engine::Log::SetConsole(true, skiprock::engine::LogLevel::Error);
  std::printf("=== tick_bench: server tick with N balls in flight, %.0f game s each after %.0f s warm-up (seed %" PRIu64
              ") ===\n",
              static_cast<double>(o->seconds), static_cast<double>(kWarmUpSeconds), o->seed);
  std::printf("%6s %7s %7s | %23s | %23s | %23s | %7s | %6s %6s %6s\n", "balls", "clients", "ticks",
              "server tick p50/p99/mean", "physics p50/p99/mean", "bare b2d p50/p99/mean", "frame", "t/b", "p50t/b",
              "f/b");
  for (int clients : o->clients) {
    for (int n : o->balls) {
      Field field(o->seed, n, clients);
      if (!field.AllJoined()) {
        std::fprintf(stderr, "tick_bench: the %d clients did not all join\n", clients);
        return 1;
      }
      const Result r = field.Run(o->seconds, o->bare);
      const double tickRatio = r.bare.mean > 0 ? r.tick.mean / r.bare.mean : 0;
      const double frameRatio = r.bare.mean > 0 ? r.frameMeanPerTick / r.bare.mean : 0;
      std::printf("%6d %7d %7" PRIu64
                  " | %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f | %7.1f %7.1f %7.1f | %7.1f | %6.2f %6.2f %6.2f\n",
                  n, clients, r.ticks, r.tick.p50, r.tick.p99, r.tick.mean, r.physics.p50, r.physics.p99,
                  r.physics.mean, r.bare.p50, r.bare.p99, r.bare.mean, r.frameMeanPerTick, tickRatio,
                  r.bare.p50 > 0 ? r.tick.p50 / r.bare.p50 : 0, frameRatio);
      std::printf(
          "RESULT balls=%d clients=%d tick_p50_us=%.1f tick_p99_us=%.1f tick_mean_us=%.1f bare_mean_us=%.1f "
          "frame_mean_us=%.1f ratio=%.3f frame_ratio=%.3f\n",
          n, clients, r.tick.p50, r.tick.p99, r.tick.mean, r.bare.mean, r.frameMeanPerTick, tickRatio, frameRatio);
    }
  }
  std::printf(
      "(us; server tick: the fixed tick's hooks and physics phase; bare: Box2D alone stepping a copy of the "
      "same bodies with the bricks in its tree, in the same run; frame: the server's whole frame per tick, "
      "its sends to the clients included)\n");
  return 0;
}
