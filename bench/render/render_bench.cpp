// One client frame (the whole built-in field owned by ten players, creep bricks, ten bases, items
// and 300 balls with their labels, 20 bricks changing owner per frame) beside the least any frame
// of the same renderer costs: clear, one field-sized texture copied, one geometry call of 300
// textured quads, present. Each runs at 1280 x 720 and 1920 x 1080 on both renderers; besides the
// mean it reports the median and 95th percentile of the frame time by the wall clock, present
// included (a GL driver queues at most a frame or two, so in a steady run the wall time between
// presents is what a frame costs).
//
// Offscreen (SDL's dummy driver) only SDL's software renderer runs. With a display (DISPLAY set and
// SKIPROCK_BENCH_WINDOW=1, e.g. under Xvfb) both run in a real window: the software renderer and
// the default accelerated one (OpenGL; Mesa's llvmpipe where there is no GPU).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_quick.h"
#include "game/map/brick.h"
#include "game/match/game_manager.h"
#include "game/rules/config.h"
#include "game/scene/game_scene.h"
#include "game/scene/map_layout.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/render/font_locator.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/quad_batch.h"
#include "platform/render/sdl_window.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"

namespace {

using namespace skiprock;

// The size of the ball load in both benchmarks: moving sprites with a label each in the client
// frame, bare quads in the minimal one.
constexpr int kBalls = 300;
constexpr int kCapturesPerFrame = 20;

bool WindowWanted() {
  const char* window = std::getenv("SKIPROCK_BENCH_WINDOW");
  return window != nullptr && std::string(window) == "1";
}

/// One window per renderer and size, opened on first use and kept for the run.
struct Canvas {
  std::unique_ptr<render::SdlWindow> window;
  std::unique_ptr<render::TextureStore> textures;
  std::unique_ptr<render::TextCache> text;
  std::string error;

  static Canvas& Get(bool accelerated, int width, int height) {
    static std::map<std::tuple<bool, int, int>, Canvas> canvases;
    auto [it, made] = canvases.try_emplace({accelerated, width, height});
    if (made) it->second.Open(accelerated, width, height);
    return it->second;
  }

 private:
  void Open(bool accelerated, int width, int height) {
    render::WindowOptions options;
    options.width = width;
    options.height = height;
    options.vsync = false;
    options.offscreen = !WindowWanted();
    options.softwareRenderer = !accelerated;
    if (accelerated && options.offscreen) {
      error = "the accelerated renderer needs a display (SKIPROCK_BENCH_WINDOW=1 under X)";
      return;
    }
    window = render::SdlWindow::Open(options, &error);
    if (!window) return;
    if (accelerated && window->RendererName() == "software") {
      error = "no accelerated renderer here";
      window.reset();
      return;
    }
    textures = std::make_unique<render::TextureStore>(window->renderer());
    textures->LoadAll(SKIPROCK_ASSET_DIR);
    if (auto font = render::LocateFont("", &error))
      text = std::make_unique<render::TextCache>(window->renderer(), *font);
  }
};

/// The case's canvas: range(0) 1 for the accelerated renderer, range(1) the window's height (16:9).
Canvas* CanvasOf(benchmark::State& state) {
  const int height = static_cast<int>(state.range(1));
  Canvas& canvas = Canvas::Get(state.range(0) == 1, height * 16 / 9, height);
  if (!canvas.window) {
    state.SkipWithError(canvas.error.empty() ? "no window" : canvas.error.c_str());
    return nullptr;
  }
  return &canvas;
}

/// Wall-clock frame times of one run, read out as the median and 95th percentile.
class FrameClock {
 public:
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    if (started_) milliseconds_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    started_ = true;
  }
  void Report(benchmark::State& state, const Canvas& canvas) {
    std::sort(milliseconds_.begin(), milliseconds_.end());
    if (!milliseconds_.empty()) {
      state.counters["median_ms"] = milliseconds_[milliseconds_.size() / 2];
      state.counters["p95_ms"] = milliseconds_[milliseconds_.size() * 95 / 100];
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const engine::Vec2 size = canvas.window->DrawableSize();
    state.SetLabel(canvas.window->RendererName() + " " + std::to_string(static_cast<int>(size.x)) + "x" +
                   std::to_string(static_cast<int>(size.y)));
  }

 private:
  std::chrono::steady_clock::time_point last_;
  bool started_ = false;
  std::vector<double> milliseconds_;
};

engine::SpriteRenderer* AddSprite(engine::World& world, const std::string& picture, engine::Vec2 at, float size,
                                  int order, engine::GameObject* parent = nullptr) {
  engine::GameObject* go = world.CreateObject(picture, parent);
  go->SetPosition({at.x, at.y, 0.0f});
  auto* s = go->AddComponent<engine::SpriteRenderer>();
  s->sprite = picture;
  s->size = {size, size};
  s->order = order;
  return s;
}

/// A battlefield in the middle of a match: the real scene, owners and creep bricks painted, and
/// plain sprites standing in for the bases, items and balls (the renderer sees only sprites).
struct Battlefield {
  // Declared before the members that point into it. The fixed seed below makes every Battlefield
  // start from the same picture, also when the library calls a benchmark again to settle its
  // iteration count.
  engine::World world{"bench"};
  game::GameScene scene;
  std::vector<engine::GameObject*> balls;
  std::vector<engine::Vec2> velocity;
  engine::Random random{11};

  Battlefield() {
    engine::World::Scope scope(world);
    scene = game::BuildGameScene(world, game::DefaultMap());
    for (game::Brick* brick : scene.gameManager->Bricks()) {
      const int owner = random.Range(-1, 10);
      if (random.Range(0, 40) == 0) {
        brick->OnRefreshCreep(2 * random.Range(1, 5));
      } else {
        brick->ChangePlayerId(owner, true);
      }
    }
    const auto& config = game::Config::Get();
    for (int p = 0; p < 10; ++p) {
      const engine::Vec2 at = config.PlayerStartPos[static_cast<size_t>(p)].xy();
      AddSprite(world, "textures/base", at, 2.9f, 2);
      AddSprite(world, "textures/character/ui_character_" + std::to_string(p + 1), at, 1.7f, 3);
      for (int i = 0; i < 5; ++i)
        AddSprite(world, "textures/energy", at + engine::Vec2{1.2f, -1.0f + 0.5f * i}, 0.38f, 4);
    }
    for (int i = 0; i < 20; ++i) {
      AddSprite(world, "textures/items/ui_battle_speedup", {random.Range(-25, 26) + 0.0f, random.Range(-34, 35) + 0.0f},
                0.6f, 3);
    }
    for (int i = 0; i < kBalls; ++i) {
      const engine::Vec2 at{random.Value() * 50.0f - 25.0f, random.Value() * 68.0f - 34.0f};
      engine::SpriteRenderer* s = AddSprite(world, "textures/ball/ball_" + std::to_string(i % 10 + 1), at, 0.5f, 5);
      engine::GameObject* label = world.CreateObject("hpText", &s->gameObject());
      auto* text = label->AddComponent<engine::TextLabel>();
      text->text = std::to_string(1 + i % 20);
      text->height = 0.3f;
      balls.push_back(&s->gameObject());
      const float angle = random.Value() * 6.2831853f;
      velocity.push_back({12.0f * std::cos(angle), 12.0f * std::sin(angle)});
    }
  }

  /// What a frame of play changes for the renderer: balls move, a few bricks change owner.
  void Advance(float dt) {
    engine::World::Scope scope(world);
    for (size_t i = 0; i < balls.size(); ++i) {
      engine::Vec3 p = balls[i]->position();
      p = p + engine::Vec3{velocity[i].x * dt, velocity[i].y * dt, 0.0f};
      if (std::abs(p.x) > 26.0f) velocity[i].x = -velocity[i].x;
      if (std::abs(p.y) > 35.0f) velocity[i].y = -velocity[i].y;
      balls[i]->SetPosition(p);
    }
    const auto& bricks = scene.gameManager->Bricks();
    for (int k = 0; k < kCapturesPerFrame; ++k) {
      bricks[static_cast<size_t>(random.Range(0, static_cast<int>(bricks.size())))]->ChangePlayerId(random.Range(0, 10),
                                                                                                    true);
    }
  }
};

// Software and accelerated renderer, each at 720 and 1080 lines.
const double kRunSeconds = skiprock::bench::QuickOr(2.0);
void RendererCases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"gl", "height"})
      ->ArgsProduct({{0, 1}, {720, 1080}})
      ->Unit(benchmark::kMillisecond)
      ->MinTime(kRunSeconds)
      ->UseRealTime();
}

void BM_ClientFrame(benchmark::State& state) {
  Canvas* canvas = CanvasOf(state);
  if (canvas == nullptr) return;
  Battlefield field;
  render::FrameRenderer frames(canvas->window->renderer(), *canvas->textures, canvas->text.get());
  const engine::Vec2 size = canvas->window->DrawableSize();
  FrameClock clock;
  for (auto _ : state) {
    field.Advance(1.0f / 60.0f);
    frames.Draw(field.world, size);
    SDL_RenderPresent(canvas->window->renderer());
    clock.Tick();
  }
  const render::WorldDrawStats& stats = frames.worldRenderer().lastStats();
  state.counters["sprites"] = stats.sprites;
  state.counters["labels"] = stats.labels;
  state.counters["geometry_calls"] = stats.geometryCalls;
  clock.Report(state, *canvas);
}
BENCHMARK(BM_ClientFrame)->Apply(RendererCases);

void BM_MinimalFrame(benchmark::State& state) {
  Canvas* canvas = CanvasOf(state);
  if (canvas == nullptr) return;
  SDL_Renderer* renderer = canvas->window->renderer();
  // A texture the size of the client's field picture at this window's texel density.
  Battlefield field;
  render::FrameRenderer frames(renderer, *canvas->textures, canvas->text.get());
  const engine::Vec2 drawable = canvas->window->DrawableSize();
  frames.Draw(field.world, drawable);
  int w = 0, h = 0;
  SDL_QueryTexture(frames.field().texture(), nullptr, nullptr, &w, &h);
  render::TextureHandle texture(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h));
  const render::TextureRegion* ball = canvas->textures->Find("textures/ball/ball_1");
  if (!texture || ball == nullptr) return state.SkipWithError("no texture");
  const render::ViewTransform view = frames.view();
  const engine::Vec2 topLeft =
      view.ToScreen({frames.field().origin().x, frames.field().origin().y + frames.field().size().y});
  const SDL_FRect dst{topLeft.x, topLeft.y, static_cast<float>(w) * view.pixelsPerUnit / frames.field().cellPixels(),
                      static_cast<float>(h) * view.pixelsPerUnit / frames.field().cellPixels()};
  engine::Random random(3);
  std::vector<engine::Vec2> at(kBalls);
  for (auto& p : at) p = {random.Value() * (drawable.x - 20.0f), random.Value() * (drawable.y - 20.0f)};
  const float side = 0.5f * view.pixelsPerUnit;
  FrameClock clock;
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 20, 23, 36, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopyF(renderer, texture.get(), nullptr, &dst);
    render::QuadBatch batch(renderer);
    for (engine::Vec2& p : at) {
      p.x = p.x > drawable.x - 20.0f ? 0.0f : p.x + 3.0f;
      batch.Add(*ball, {p, {p.x + side, p.y}, {p.x + side, p.y + side}, {p.x, p.y + side}}, {255, 255, 255, 255});
    }
    batch.Flush();
    SDL_RenderPresent(renderer);
    clock.Tick();
  }
  clock.Report(state, *canvas);
}
BENCHMARK(BM_MinimalFrame)->Apply(RendererCases);

}  // namespace

BENCHMARK_MAIN();
