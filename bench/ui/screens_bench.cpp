// What the screens cost a frame. Two hosts (a server with its local player, the real scene and
// field) run side by side, one with the screens on its battle view and ten ranked players, one
// without; both step the same frames at 60 per game second. The screens' share is the difference
// of the two frames plus building the draw list the window asks for, against the 16,667 us of a
// frame at 60 Hz (goal: at most 1 %, median and 99th percentile; the ranking is rebuilt once a
// second, so the tail holds those frames).
//
//   screens_bench [--frames N] [--check]
//
// --check makes a missed goal the exit status.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_percentile.h"
#include "bench_quick.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/network_manager.h"
#include "ui/screens.h"
#include "ui/ui_manager.h"

namespace skiprock::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr float kFrame = 1.0f / 60.0f;
constexpr double kBudgetMicros = 1e6 / 60.0;
constexpr double kShareGoal = 0.01;

struct Host {
  game::HeadlessUI headless;
  net::MemoryNetwork network{7};
  std::unique_ptr<engine::World> world;
  game::GameScene scene;
  ui::UIManager* screens = nullptr;

  explicit Host(bool withScreens) {
    world = std::make_unique<engine::World>(withScreens ? "with-screens" : "without", 7);
    engine::World::Scope scope(*world);
    world->SetSingleton<game::Screens>(&headless);
    auto& net = net::NetworkManager::Of(*world);
    net.SetTransport(network.CreateTransport());
    scene = game::BuildGameScene(*world);
    if (withScreens) {
      ui::ScreensOptions options;
      options.assetsRoot = SKIPROCK_ASSETS_DIR;
      screens = &ui::InstallScreens(*world, scene, options);
      screens->stage().SetWindowSize({1920, 1080});
    }
    world->Step(kFrame);
    scene.gameManager->StartHost();
    for (int i = 0; i < 30; ++i) world->Step(kFrame);
    if (screens != nullptr) screens->OpenView("battle_view");
    // Ten ranked players, so the ranking rebuilds all its rows every second.
    game::GameManager& gm = *scene.gameManager;
    for (int p = 1; p < 10; ++p) gm.AddPlayer(100 + static_cast<uint64_t>(p), nullptr, p);
    for (int i = 0; i < gm.BattleMap->BrickCount(); i += 3) gm.BattleMap->OnBrickChange(i, (i / 3) % 10);
  }
  ~Host() {
    engine::World::Scope scope(*world);
    net::NetworkManager::Of(*world).Shutdown();
  }
  double StepMicros() {
    engine::World::Scope scope(*world);
    const auto start = Clock::now();
    world->Step(kFrame);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
};

int Run(int frames, bool check) {
  engine::Log::SetConsole(false);
  Host with(true);
  Host without(false);
  std::vector<double> withTimes, withoutTimes, listTimes;
  size_t items = 0;
  for (int i = 0; i < frames; ++i) {
    // Alternating keeps both on the same caches and clock speed.
    withTimes.push_back(with.StepMicros());
    withoutTimes.push_back(without.StepMicros());
    engine::World::Scope scope(*with.world);
    uitk::DrawList list;
    const auto start = Clock::now();
    with.screens->stage().BuildDrawList(list);
    listTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    items = list.size();
  }
  std::vector<double> screens;
  for (size_t i = 0; i < withTimes.size(); ++i)
    screens.push_back(std::max(0.0, withTimes[i] - withoutTimes[i]) + listTimes[i]);
  const double median = Percentile(screens, 0.5), tail = Percentile(screens, 0.99);
  std::printf("host frame with the screens    %8.1f us median, %8.1f us p99 (%d frames)\n", Percentile(withTimes, 0.5),
              Percentile(withTimes, 0.99), frames);
  std::printf("host frame without them        %8.1f us median, %8.1f us p99\n", Percentile(withoutTimes, 0.5),
              Percentile(withoutTimes, 0.99));
  std::printf("draw list of the battle HUD    %8.1f us median, %zu items\n", Percentile(listTimes, 0.5), items);
  const bool ok = tail / kBudgetMicros <= kShareGoal;
  std::printf("screens' share of a 60 Hz frame %6.3f %% median, %6.3f %% p99 (goal <= %.0f %%) %s\n",
              100.0 * median / kBudgetMicros, 100.0 * tail / kBudgetMicros, 100.0 * kShareGoal, ok ? "ok" : "MISSED");
  return check && !ok ? 1 : 0;
}

}  // namespace
}  // namespace skiprock::bench

int main(int argc, char** argv) {
  int frames = skiprock::bench::Quick() ? 200 : 1200;
  bool check = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--check") == 0) {
      check = true;
    } else {
      std::fprintf(stderr, "usage: screens_bench [--frames N] [--check]\n");
      return 2;
    }
  }
  return skiprock::bench::Run(frames, check);
}
