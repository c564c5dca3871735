// The browser program: the person's client in a page. The page (web/shell.html) loads it; the
// browser calls one frame per display refresh, and the game joins servers through its own
// origin's registry and the browser's WebSocket.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/client_window.h"
#include "app/player_client.h"
#include "app/settings.h"
#include "game/match/game_manager.h"
#include "game/scene/map_layout.h"
#include "platform/engine/log.h"
#include "platform/http/fetch_http_client.h"

namespace skiprock::app {

namespace {

// JavaScript bodies: kept out of the C++ formatter, which would split `===` and the like.
// clang-format off
EM_JS(char*, PageOrigin, (), { return stringToNewUTF8(location.origin); });
EM_JS(void, TellPage, (const char* what, const char* detail), {
  if (Module.onGameEvent) Module.onGameEvent(UTF8ToString(what), UTF8ToString(detail));
});
// clang-format on

/// What lives for the page's lifetime: the browser calls back into it between frames.
struct WebClient {
  std::unique_ptr<PlayerClient> client;
  bool hidden = false;
  bool firstFrameDrawn = false;
};

WebClient& Web() {
  static WebClient* web = new WebClient();  // never destroyed: the page ends with the tab
  return *web;
}

void RunFrame() {
  WebClient& web = Web();
  if (!web.client) return;
  web.client->Frame(emscripten_get_now() / 1000.0, !web.hidden);
  // The screens open the main view in the world's first step; the frame drawn after it shows it.
  if (!web.firstFrameDrawn && !web.hidden && web.client->world().frameCount() > 0) {
    web.firstFrameDrawn = true;
    TellPage("first-frame", "");
  }
}

/// The canvas's size in CSS pixels; the window's drawable is this times the device pixel ratio.
std::pair<int, int> CanvasSize() {
  double w = 0, h = 0;
  emscripten_get_element_css_size("#canvas", &w, &h);
  if (w < 1 || h < 1) return {844, 390};
  return {static_cast<int>(w), static_cast<int>(h)};
}

int Start() {
  Settings settings;
  ClientWindowOptions options;
  const auto [w, h] = CanvasSize();
  options.window.width = w;
  options.window.height = h;
  options.zoom = static_cast<float>(settings.client.zoom);
  options.assetRoot = ResolveAssetRoot("");

  std::string error;
  WebClient& web = Web();
  web.client = PlayerClient::Make(options, game::DefaultMap(), settings, &error);
  if (!web.client) {
    std::fprintf(stderr, "skiprock: cannot start: %s\n", error.c_str());
    TellPage("failed", error.c_str());
    return 1;
  }
  engine::World::Scope scope(web.client->world());
  game::GameManager& gm = web.client->gm();
  // The page's own origin is the registry: the site is served by it.
  char* origin = PageOrigin();
  gm.settings.registryBaseUrl = origin;
  std::free(origin);
  gm.httpClient = std::make_shared<http::FetchHttpClient>();
  // A page has no other door than the WebSocket: it joins the "ws" address of an offer.
  gm.settings.joinOverWebSocket = true;
  engine::Log::Info("matchmaking through {}", gm.settings.registryBaseUrl);

  emscripten_set_main_loop(RunFrame, 0, 0);
  return 0;
}

}  // namespace

}  // namespace skiprock::app

extern "C" {

/// The page became hidden (1) or visible (0). Hidden, the game keeps its connection and its
/// steps on a timer (a hidden page gets no display frames) and draws nothing.
EMSCRIPTEN_KEEPALIVE void skiprock_visibility_changed(int hidden) {
  auto& web = skiprock::app::Web();
  web.hidden = hidden != 0;
  if (web.hidden) {
    emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, 100);
  } else {
    emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
  }
}

/// The graphics context came back after a loss: every picture has to be made again.
EMSCRIPTEN_KEEPALIVE void skiprock_graphics_restored() {
  auto& web = skiprock::app::Web();
  if (!web.client) return;
  std::string error;
  if (!web.client->ReopenWindow(&error)) {
    std::fprintf(stderr, "skiprock: cannot draw again: %s\n", error.c_str());
    skiprock::app::TellPage("failed", error.c_str());
    return;
  }
  skiprock::app::TellPage("graphics-restored", "");
}

/// The `percent` percentile of the drawn frames' run time in milliseconds (0 before any frame).
EMSCRIPTEN_KEEPALIVE double skiprock_frame_ms(int percent) {
  auto& web = skiprock::app::Web();
  return web.client ? web.client->frameTimes().Percentile(percent) : 0.0;
}

/// Forgets the frames measured so far: the figures then cover only what follows.
EMSCRIPTEN_KEEPALIVE void skiprock_frame_ms_clear() {
  auto& web = skiprock::app::Web();
  if (web.client) web.client->frameTimes().Clear();
}

}  // extern "C"

int main() { return skiprock::app::Start(); }
