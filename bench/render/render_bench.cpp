// One client frame at 1920 x 1080 (the whole built-in field owned by ten players, creep bricks,
// ten bases, items and 300 balls with their labels, 20 bricks changing owner per frame) beside the
// least any frame of the same renderer costs: clear, one field-sized texture copied, one geometry
// call of 300 textured quads, present.
//
// Offscreen (SDL's dummy driver) the renderer is SDL's software renderer. With a display
// (DISPLAY set and SKIPROCK_BENCH_WINDOW=1) the same pair runs in a real window on the default
// renderer instead.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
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

constexpr int kBalls = 300;
constexpr int kCapturesPerFrame = 20;

struct Canvas {
  std::unique_ptr<render::SdlWindow> window;
  std::unique_ptr<render::TextureStore> textures;
  std::unique_ptr<render::TextCache> text;

  static Canvas& Get() {
    static Canvas canvas = [] {
      Canvas c;
      render::WindowOptions options;
      options.width = 1920;
      options.height = 1080;
      options.vsync = false;
      const char* window = std::getenv("SKIPROCK_BENCH_WINDOW");
      options.offscreen = window == nullptr || std::string(window) != "1";
      std::string error;
      c.window = render::SdlWindow::Open(options, &error);
      if (!c.window) return c;
      c.textures = std::make_unique<render::TextureStore>(c.window->renderer());
      c.textures->LoadAll(SKIPROCK_ASSET_DIR);
      if (auto font = render::LocateFont("", &error))
        c.text = std::make_unique<render::TextCache>(c.window->renderer(), *font);
      return c;
    }();
    return canvas;
  }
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

void BM_ClientFrame(benchmark::State& state) {
  Canvas& canvas = Canvas::Get();
  if (!canvas.window) return state.SkipWithError("no window");
  Battlefield field;
  render::FrameRenderer frames(canvas.window->renderer(), *canvas.textures, canvas.text.get());
  const engine::Vec2 size = canvas.window->DrawableSize();
  for (auto _ : state) {
    field.Advance(1.0f / 60.0f);
    frames.Draw(field.world, size);
    SDL_RenderPresent(canvas.window->renderer());
  }
  const render::WorldDrawStats& stats = frames.worldRenderer().lastStats();
  state.counters["sprites"] = stats.sprites;
  state.counters["labels"] = stats.labels;
  state.counters["geometry_calls"] = stats.geometryCalls;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(canvas.window->RendererName());
}
const double kRunSeconds = skiprock::bench::QuickOr(2.0);
BENCHMARK(BM_ClientFrame)->Unit(benchmark::kMillisecond)->MinTime(kRunSeconds);

void BM_MinimalFrame(benchmark::State& state) {
  Canvas& canvas = Canvas::Get();
  if (!canvas.window) return state.SkipWithError("no window");
  SDL_Renderer* renderer = canvas.window->renderer();
  // A texture the size of the client's field picture at this window's texel density.
  Battlefield field;
  render::FrameRenderer frames(renderer, *canvas.textures, canvas.text.get());
  frames.Draw(field.world, canvas.window->DrawableSize());
  int w = 0, h = 0;
  SDL_QueryTexture(frames.field().texture(), nullptr, nullptr, &w, &h);
  render::TextureHandle texture(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h));
  const render::TextureRegion* ball = canvas.textures->Find("textures/ball/ball_1");
  if (!texture || ball == nullptr) return state.SkipWithError("no texture");
  const render::ViewTransform view = frames.view();
  const engine::Vec2 topLeft =
      view.ToScreen({frames.field().origin().x, frames.field().origin().y + frames.field().size().y});
  const SDL_FRect dst{topLeft.x, topLeft.y, static_cast<float>(w) * view.pixelsPerUnit / frames.field().cellPixels(),
                      static_cast<float>(h) * view.pixelsPerUnit / frames.field().cellPixels()};
  engine::Random random(3);
  std::vector<engine::Vec2> at(kBalls);
  for (auto& p : at) p = {random.Value() * 1900.0f, random.Value() * 1060.0f};
  const float side = 0.5f * view.pixelsPerUnit;
  for (auto _ : state) {
    SDL_SetRenderDrawColor(renderer, 20, 23, 36, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopyF(renderer, texture.get(), nullptr, &dst);
    render::QuadBatch batch(renderer);
    for (engine::Vec2& p : at) {
      p.x = p.x > 1900.0f ? 0.0f : p.x + 3.0f;
      batch.Add(*ball, {p, {p.x + side, p.y}, {p.x + side, p.y + side}, {p.x, p.y + side}}, {255, 255, 255, 255});
    }
    batch.Flush();
    SDL_RenderPresent(renderer);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(canvas.window->RendererName());
}
BENCHMARK(BM_MinimalFrame)->Unit(benchmark::kMillisecond)->MinTime(kRunSeconds);

}  // namespace

BENCHMARK_MAIN();
