/*
 * Plays a recorded match back in a window, or draws one moment of it into a PNG file. RunReplay
 * loads the map and the recording, then takes one of two paths; both drive a ReplayViewer and draw
 * its world with the control bar over it. In the window, each pass reads the input, changes the
 * playback, advances or holds the viewer and then draws, in that order. Failures are printed to
 * stderr and returned as exit codes.
 */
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
#include "app/client_screens.h"
#include "app/client_window.h"
#include "app/match_recorder.h"
#include "app/number_flags.h"
#include "app/replay_controls.h"
#include "app/replay_viewer.h"
#include "app/role.h"
#include "app/stop_signal.h"
#include "platform/engine/input.h"
#include "platform/netcode/recording.h"
#include "platform/render/sdl_window.h"

namespace skiprock::app {

namespace {

constexpr int kUsageError = 2;
// 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
constexpr int kInterrupted = 130;
constexpr std::array<float, 7> kSpeeds = {0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};
// An index into kSpeeds, not a speed: entry 2 is 1.0. It has to move with any entry added before
// it.
constexpr size_t kNormalSpeed = 2;
constexpr float kSeekStep = 10.0f;

struct ReplayOptions {
  std::string file;
  std::string png;
  double at = -1.0;  // < 0: the end (with --png)
  std::string mapFile;
  std::shared_ptr<WindowFlags> window = std::make_shared<WindowFlags>();
};

/// The watcher's screens (ranking, timer, mini-map) in every world the viewer makes.
ReplayViewer::MakeScreens WatcherScreens(const RoleContext& context, const ClientWindowOptions& window) {
  // The settings are held by reference and have to outlive the viewer, which calls this for each
  // world it makes; the asset root is a copy.
  return [&settings = context.settings, root = window.assetRoot](engine::World& world, const game::GameScene& scene) {
    MakeClientScreens(world, scene, settings, root);
  };
}

// Fills `layout` and returns the recording, or null once the reason has been printed. The map
// comes first because the recording is checked against it.
std::shared_ptr<net::Recording> Load(const ReplayOptions& options, game::MapLayout& layout) {
  try {
    layout = options.mapFile.empty() ? game::DefaultMap() : game::LoadMapFile(options.mapFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skiprock replay: %s\n", e.what());
    return nullptr;
  }
  try {
    auto recording = std::make_shared<net::Recording>(net::ReadRecordingFile(options.file));
    // The header's digest ties a recording to its map; on another field the recorded match would
    // not fit what is drawn.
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
  // Set after the window flags have been turned into options, so it holds whatever they asked for.
  // This path does not ask for a display.
  windowOptions->window.offscreen = true;
  auto window = ClientWindow::Open(*windowOptions, &error);
  if (!window) {
    std::fprintf(stderr, "skiprock replay: cannot draw offscreen: %s\n", error.c_str());
    return 1;
  }
  ReplayViewer viewer(recording, layout, WatcherScreens(context, *windowOptions));
  const float at = options.at < 0 ? viewer.duration() : static_cast<float>(options.at);
  // One second of slack, so an end time read off rounded output is still accepted: with 90 s
  // recorded, 90.9 passes and 91.5 is refused.
  if (at > viewer.duration() + 1.0f) {
    std::fprintf(stderr, "skiprock replay: --at %.1f is past the recording's end (%.1f s)\n", at, viewer.duration());
    return kUsageError;
  }
  viewer.SeekTo(at);
  // A few frames on the spot, so the screens have laid out what they show.
  viewer.Hold(3);
  ReplayControls controls;
  controls.Place(window->window().DrawableSize());
  window->Draw(viewer.world());
  // Shown as paused at normal speed, because the picture is a single held moment.
  controls.Draw(window->window().renderer(), window->text(),
                ReplayShown{viewer.position(), viewer.duration(), 1.0f, true, viewer.following()});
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
  // Asked before a window is tried, so a machine without a display gets the hint about --png.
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
  ReplayViewer viewer(recording, layout, WatcherScreens(context, *windowOptions));
  std::printf("replaying %s (%s); space pauses, - and + set the speed, arrows seek 10 s, F follows the leader\n",
              options.file.c_str(), ReplayClock(viewer.duration()).c_str());
  std::fflush(stdout);

  std::atomic<bool>& stop = StopFlagOnSignals();
  engine::KeyPressReader keys;
  ReplayControls controls;
  bool paused = false;
  size_t speed = kNormalSpeed;
  std::string shownTitle;
  using WallClock = std::chrono::steady_clock;
  auto last = WallClock::now();
  while (!stop.load()) {
    // Fetched anew on each pass: the viewer can make another world, and a reference kept from the
    // old one would dangle. That is also why all input is read before the seeks below.
    engine::InputState& input = viewer.world().input();
    if (window->Pump(viewer.world()).quit) break;
    // Placed before Take, so presses meet the layout of the current window size. Take in turn
    // comes before the viewer runs its world, whose screens would otherwise get the bar's presses.
    controls.Place(window->window().DrawableSize());
    const ReplayAsked asked = controls.Take(input);
    // The key is asked first on purpose: with the button first, `||` would skip the call, and the
    // key press would wait for the next pass.
    const bool back = keys.Take(input, engine::Key::Left) > 0 || asked.back;
    const bool forward = keys.Take(input, engine::Key::Right) > 0 || asked.forward;
    if (keys.Take(input, engine::Key::Space) > 0 || asked.togglePause) paused = !paused;
    bool slower = asked.slower, faster = asked.faster;
    // Read as typed characters, not as keys, so the keyboard layout does not matter. '=' counts as
    // faster because on many keyboards it is '+' without Shift.
    for (char c : input.TakeText()) {
      slower |= c == '-';
      faster |= c == '+' || c == '=';
    }
    // The index stays within 0..6: slower at ×0.25 and faster at ×16 change nothing.
    if (slower && speed > 0) --speed;
    if (faster && speed + 1 < kSpeeds.size()) ++speed;
    if (asked.toggleFollowing) viewer.SetFollowing(!viewer.following());
    if (back) viewer.SeekTo(viewer.position() - kSeekStep);
    if (forward) viewer.SeekTo(viewer.position() + kSeekStep);
    // Comes after the ten-second steps, so the seek bar wins when both were asked for in one pass.
    // Half way along a 90 s recording is 45 s.
    if (asked.seekTo) viewer.SeekTo(*asked.seekTo * viewer.duration());
    const auto now = WallClock::now();
    // After a stall of 3 s the replay moves on by a tenth of a second times the speed, at most 1.6
    // s at ×16, and does not leap.
    const float wall = std::min(0.1f, std::chrono::duration<float>(now - last).count());
    // Updated on paused passes too, so the time spent paused is not played on resuming.
    last = now;
    // At the end the viewer holds without `paused` being set, so seeking back plays on by itself.
    const bool playing = !paused && !asked.dragging && viewer.position() < viewer.duration();
    // Held, the world still runs its frames at no game time, so the watcher's camera moves.
    if (playing) {
      viewer.Advance(wall * kSpeeds[speed]);
    } else {
      viewer.Hold();
    }

    window->Draw(viewer.world());
    controls.Draw(window->window().renderer(), window->text(),
                  ReplayShown{viewer.position(), viewer.duration(), kSpeeds[speed], paused, viewer.following()});
    window->Present();
    // The clock and the speed in the title too, as a player's media player shows them.
    char title[128];
    std::snprintf(title, sizeof(title), "Skiprock replay  %s / %s  x%g%s", ReplayClock(viewer.position()).c_str(),
                  ReplayClock(viewer.duration()).c_str(), static_cast<double>(kSpeeds[speed]),
                  paused ? "  (paused)" : "");
    // The text changes about once a second at normal speed; comparing it spares the window system
    // a call on every frame.
    if (shownTitle != title) {
      shownTitle = title;
      SDL_SetWindowTitle(window->window().sdlWindow(), title);
    }
    // Without vsync nothing paces the loop; the sleep keeps it below 125 passes a second and
    // leaves the processor some rest.
    if (!window->vsync()) std::this_thread::sleep_for(std::chrono::milliseconds(8));
  }
  // The loop ends by the window or by the flag, so the flag is read again to tell the two apart.
  return stop.load() ? kInterrupted : 0;
}

int RunReplay(const RoleContext& context, const ReplayOptions& options) {
  // The default is -1, so 0 or more means --at was given. Opening a window and ignoring it would
  // hide the mistake.
  if (options.at >= 0 && options.png.empty()) {
    std::fprintf(stderr, "skiprock replay: --at goes with --png OUT.png\n");
    return kUsageError;
  }
  game::MapLayout layout;
  // Loaded before any window opens, so a bad file or map is reported without one flashing up.
  std::shared_ptr<net::Recording> recording = Load(options, layout);
  if (!recording) return kUsageError;
  if (!options.png.empty()) return DrawOnePicture(context, options, recording, layout);
  return PlayInWindow(context, options, recording, layout);
}

}  // namespace

void AddReplayRole(CLI::App& app) {
  // Shared with the lambda, which runs after this function has returned and reads what parsing
  // stored here.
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
