#include "app/replay_role.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/client_options.h"
#include "app/client_window.h"
#include "app/match_recorder.h"
#include "app/number_flags.h"
#include "app/replay_viewer.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "platform/engine/input.h"
#include "platform/netcode/recording.h"
#include "platform/render/sdl_window.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
constexpr int kInterrupted = 130;
constexpr std::array<float, 7> kSpeeds = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
constexpr size_t kNormalSpeed = 2;
constexpr float kSeekStep = 10.0f;

struct ReplayOptions {
  std::string file;
  std::string png;
  double at = -1.0;  // < 0: the end (with --png)
  std::string mapFile;
  std::shared_ptr<WindowFlags> window = std::make_shared<WindowFlags>();
};

std::string Clock(float seconds) {
  const int whole = static_cast<int>(std::max(0.0f, seconds));
  char text[16];
  std::snprintf(text, sizeof(text), "%d:%02d", whole / 60, whole % 60);
  return text;
}

/// The seek bar along the bottom of the window: where the bar lies, in drawable pixels.
struct SeekBar {
  SDL_FRect track{};

  void Place(engine::Vec2 size) {
    const float margin = std::max(16.0f, size.x * 0.03f);
    const float height = std::max(8.0f, size.y * 0.012f);
    track = {margin, size.y - margin - height, size.x - 2 * margin, height};
  }
  /// Whether a press at `p` grabs the bar (a generous band around it, for fingers).
  bool Grabs(engine::Vec2 p) const {
    const float band = track.h * 3.0f;
    return p.x >= track.x - band && p.x <= track.x + track.w + band && p.y >= track.y - band &&
           p.y <= track.y + track.h + band;
  }
  float FractionAt(float x) const { return std::clamp((x - track.x) / track.w, 0.0f, 1.0f); }

  void Draw(SDL_Renderer* renderer, float fraction) const {
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const SDL_FRect back{track.x - 2, track.y - 2, track.w + 4, track.h + 4};
    SDL_SetRenderDrawColor(renderer, 11, 16, 51, 200);
    SDL_RenderFillRectF(renderer, &back);
    const SDL_FRect played{track.x, track.y, track.w * fraction, track.h};
    SDL_SetRenderDrawColor(renderer, 224, 112, 26, 255);
    SDL_RenderFillRectF(renderer, &played);
    const float knob = track.h * 2.2f;
    const SDL_FRect head{track.x + track.w * fraction - knob / 2, track.y + track.h / 2 - knob / 2, knob, knob};
    SDL_SetRenderDrawColor(renderer, 255, 215, 106, 255);
    SDL_RenderFillRectF(renderer, &head);
  }
};

std::shared_ptr<net::Recording> Load(const ReplayOptions& options, game::MapLayout& layout) {
  try {
    layout = options.mapFile.empty() ? game::DefaultMap() : game::LoadMapFile(options.mapFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skiprock replay: %s\n", e.what());
    return nullptr;
  }
  try {
    auto recording = std::make_shared<net::Recording>(net::ReadRecordingFile(options.file));
    if (recording->header.mapDigest != MapDigest(layout)) {
      std::fprintf(stderr, "skiprock replay: %s was recorded on another map (give it with --map)\n",
                   options.file.c_str());
      return nullptr;
    }
    return recording;
  } catch (const net::RecordingError& e) {
    std::fprintf(stderr, "skiprock replay: %s\n", e.what());
    return nullptr;
  }
}

int DrawOnePicture(const RoleContext& context, const ReplayOptions& options, std::shared_ptr<net::Recording> recording,
                   const game::MapLayout& layout) {
  std::string error;
  auto windowOptions = MakeWindowOptions(*options.window, context.settings, &error);
  if (!windowOptions) {
    std::fprintf(stderr, "skiprock replay: %s\n", error.c_str());
    return kUsageError;
  }
  windowOptions->window.offscreen = true;
  auto window = ClientWindow::Open(*windowOptions, &error);
  if (!window) {
    std::fprintf(stderr, "skiprock replay: cannot draw offscreen: %s\n", error.c_str());
    return 1;
  }
  ReplayViewer viewer(recording, layout);
  const float at = options.at < 0 ? viewer.duration() : static_cast<float>(options.at);
  if (at > viewer.duration() + 1.0f) {
    std::fprintf(stderr, "skiprock replay: --at %.1f is past the recording's end (%.1f s)\n", at, viewer.duration());
    return kUsageError;
  }
  // The whole way there, so the camera has settled on the leader as it would have while watching.
  viewer.SeekTo(at);
  window->Draw(viewer.world());
  if (!window->window().SavePng(options.png, &error)) {
    std::fprintf(stderr, "skiprock replay: %s\n", error.c_str());
    return 1;
  }
  std::printf("wrote %s (the replay at %.1f s of %.1f s)\n", options.png.c_str(), viewer.position(), viewer.duration());
  return 0;
}

int PlayInWindow(const RoleContext& context, const ReplayOptions& options, std::shared_ptr<net::Recording> recording,
                 const game::MapLayout& layout) {
  std::string error;
  auto windowOptions = MakeWindowOptions(*options.window, context.settings, &error);
  if (!windowOptions) {
    std::fprintf(stderr, "skiprock replay: %s\n", error.c_str());
    return kUsageError;
  }
  if (std::string why = render::MissingDisplayReason(); !why.empty()) {
    std::fprintf(stderr, "skiprock replay: %s (draw one frame offscreen with --png OUT.png --at SECONDS)\n",
                 why.c_str());
    return kNoWindow;
  }
  auto window = ClientWindow::Open(*windowOptions, &error);
  if (!window) {
    std::fprintf(stderr, "skiprock replay: cannot open a window: %s\n", error.c_str());
    return kNoWindow;
  }
  ReplayViewer viewer(recording, layout);
  std::printf("replaying %s (%s); space pauses, - and + set the speed, arrows seek 10 s, F follows the leader\n",
              options.file.c_str(), Clock(viewer.duration()).c_str());
  std::fflush(stdout);

  std::atomic<bool>& stop = StopFlagOnSignals();
  engine::KeyPressReader keys;
  SeekBar bar;
  bool paused = false;
  bool dragging = false;
  size_t speed = kNormalSpeed;
  std::string shownTitle;
  using WallClock = std::chrono::steady_clock;
  auto last = WallClock::now();
  while (!stop.load()) {
    engine::InputState& input = viewer.world().input();
    if (window->Pump(viewer.world()).quit) break;
    bar.Place(window->window().DrawableSize());
    if (keys.Take(input, engine::Key::Space) > 0) paused = !paused;
    if (keys.Take(input, engine::Key::Left) > 0) viewer.SeekTo(viewer.position() - kSeekStep);
    if (keys.Take(input, engine::Key::Right) > 0) viewer.SeekTo(viewer.position() + kSeekStep);
    for (char c : input.TakeText()) {
      if (c == '-' && speed > 0) --speed;
      if ((c == '+' || c == '=') && speed + 1 < kSpeeds.size()) ++speed;
      if (c == 'f' || c == 'F') viewer.following = !viewer.following;
    }
    for (const engine::PointerEvent& e : input.TakePointerEvents()) {
      if (e.phase == engine::PointerPhase::Down && bar.Grabs(e.position)) dragging = true;
      if (dragging) viewer.SeekTo(bar.FractionAt(e.position.x) * viewer.duration());
      if (e.phase == engine::PointerPhase::Up) dragging = false;
    }
    const auto now = WallClock::now();
    const float wall = std::min(0.1f, std::chrono::duration<float>(now - last).count());
    last = now;
    if (!paused && !dragging && viewer.position() < viewer.duration()) viewer.Advance(wall * kSpeeds[speed]);

    window->Draw(viewer.world());
    bar.Draw(window->window().renderer(), viewer.duration() > 0 ? viewer.position() / viewer.duration() : 0.0f);
    window->Present();
    // The clock and the speed in the title, as a player's media player shows them.
    char title[128];
    std::snprintf(title, sizeof(title), "Skiprock replay  %s / %s  x%g%s%s", Clock(viewer.position()).c_str(),
                  Clock(viewer.duration()).c_str(), static_cast<double>(kSpeeds[speed]), paused ? "  (paused)" : "",
                  viewer.following ? "" : "  (free camera)");
    if (shownTitle != title) {
      shownTitle = title;
      SDL_SetWindowTitle(window->window().sdlWindow(), title);
    }
    if (!window->vsync()) std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  return stop.load() ? kInterrupted : 0;
}

int RunReplay(const RoleContext& context, const ReplayOptions& options) {
  if (options.at >= 0 && options.png.empty()) {
    std::fprintf(stderr, "skiprock replay: --at goes with --png OUT.png\n");
    return kUsageError;
  }
  game::MapLayout layout;
  std::shared_ptr<net::Recording> recording = Load(options, layout);
  if (!recording) return kUsageError;
  if (!options.png.empty()) return DrawOnePicture(context, options, recording, layout);
  return PlayInWindow(context, options, recording, layout);
}

}  // namespace

void AddReplayRole(CLI::App& app) {
  auto options = std::make_shared<ReplayOptions>();
  CLI::App& role = AddRole(app, "replay", "Play a recorded match back in a window, or draw one moment of it",
                           [options](const RoleContext& context) { return RunReplay(context, *options); });
  role.add_option("file", options->file, "The recording (skiprock server --record DIR writes them)")->required();
  role.add_option("--png", options->png, "Draw one frame offscreen into this PNG file instead of opening a window");
  role.add_option("--at", options->at, "Game seconds into the recording for --png, 0..86400 (default: its end)")
      ->check(NumberFrom(0, 86400));
  role.add_option("--map", options->mapFile, "Map file the match was played on (default: the built-in field)");
  AddWindowFlags(role, options->window);
}

}  // namespace skiprock::app
