/*
 * Opens the window with its renderer and reads finished frames back as pictures. Open works in
 * steps (options, hints, SDL subsystems, window, renderer), and a failing step returns nothing
 * while the half-built window releases what was already started. The session records which
 * subsystems started and is let go last, because window and renderer depend on them. DrawableSize
 * is in pixels while window sizes are in points, and PixelScale converts between the two.
 */
#include "platform/render/sdl_window.h"

#include <SDL_image.h>

#include <charconv>
#include <cstdlib>

namespace skiprock::render {

namespace {

constexpr int kMaxWindowSide = 16384;

/// The SDL subsystems a window needs, held for its life (SDL counts the holders).
struct SdlSession {
  // Set only after the matching start succeeded, so the destructor never stops what was not
  // started.
  bool video = false;
  bool ttf = false;
  ~SdlSession() {
    if (ttf) TTF_Quit();
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

std::string SdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

// Returns the reason for a refusal, or nothing when the size is acceptable; both limits are
// included.
std::optional<std::string> WindowOptions::Validate() const {
  if (width < 1 || height < 1 || width > kMaxWindowSide || height > kMaxWindowSide) {
    return "window size must be between 1x1 and " + std::to_string(kMaxWindowSide) + "x" +
           std::to_string(kMaxWindowSide);
  }
  return std::nullopt;
}

// Reads sizes such as "1280x720", with a small or capital x. Only the lower bound is checked here;
// the upper one belongs to Validate.
std::optional<std::pair<int, int>> ParseWindowSize(const std::string& text) {
  const size_t x = text.find_first_of("xX");
  // Refuses a missing side, as in "x720" or "1280x".
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return std::nullopt;
  int w = 0, h = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [afterW, errW] = std::from_chars(begin, begin + x, w);
  auto [afterH, errH] = std::from_chars(begin + x + 1, end, h);
  // Both numbers must use up their whole part, so "1280x720p" fails because parsing stops before
  // the p. A number too large for an int is reported as an error too.
  if (errW != std::errc() || errH != std::errc() || afterW != begin + x || afterH != end) return std::nullopt;
  if (w < 1 || h < 1) return std::nullopt;
  return std::pair{w, h};
}

// An empty result means no obstacle was found. Only the environment is looked at, and a variable
// set to an empty string counts as unset.
std::string MissingDisplayReason() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver != nullptr && *driver != '\0') return {};  // the user chose a driver; let SDL decide
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (the headless match is `skiprock demo`)";
  }
  return {};
}

// The session sits in a static-free holder owned by the window; the window and renderer go first.
struct WindowSessionHolder {
  SdlSession session;
};

std::unique_ptr<SdlWindow> SdlWindow::Open(const WindowOptions& options, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::unique_ptr<SdlWindow>();
  };
  if (const auto why = options.Validate()) return fail(*why);

  // Must come before the video subsystem starts, since SDL picks its driver there.
  if (options.offscreen) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  // A finger is a finger and the mouse is the mouse: no synthesised twins of either.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

  // From here on a failed return destroys this object. The error text is built before that, so the
  // clean-up calls cannot replace SDL's message.
  auto window = std::unique_ptr<SdlWindow>(new SdlWindow());
  window->session_ = std::make_unique<WindowSessionHolder>();
  SdlSession& session = window->session_->session;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SdlError("cannot start SDL video"));
  session.video = true;
  if (TTF_Init() != 0) return fail(SdlError("cannot start SDL_ttf"));
  session.ttf = true;
  if ((IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) == 0) return fail(SdlError("cannot start SDL_image for PNG"));

  // With high-DPI allowed, the renderer's output may have more pixels than the window has points.
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options.offscreen) flags |= SDL_WINDOW_HIDDEN;
  window->window_.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                         options.width, options.height, flags));
  if (!window->window_) return fail(SdlError("cannot open a window"));

  const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (!options.offscreen && !options.softwareRenderer) {
    window->renderer_.reset(SDL_CreateRenderer(window->window_.get(), -1, SDL_RENDERER_ACCELERATED | vsync));
  }
  // Reached when software was chosen, for an offscreen window, and also when no accelerated
  // renderer could be made.
  if (!window->renderer_) {
    window->renderer_.reset(SDL_CreateRenderer(window->window_.get(), -1, SDL_RENDERER_SOFTWARE | vsync));
  }
  if (!window->renderer_) return fail(SdlError("cannot create a renderer"));
  SDL_SetRenderDrawBlendMode(window->renderer_.get(), SDL_BLENDMODE_BLEND);
  return window;
}

SdlWindow::~SdlWindow() {
  // The order matters: the renderer draws to the window, and both need the video subsystem that
  // the session holds. After a failed Open some of these are empty, and resetting them does
  // nothing.
  renderer_.reset();
  window_.reset();
  session_.reset();
}

engine::Vec2 SdlWindow::DrawableSize() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
  return {static_cast<float>(w), static_cast<float>(h)};
}

engine::Vec2 SdlWindow::PixelScale() const {
  int points = 0, pointsH = 0;
  SDL_GetWindowSize(window_.get(), &points, &pointsH);
  const engine::Vec2 pixels = DrawableSize();
  // A window without a size gives no ratio, so the scale falls back to 1. Otherwise 1600 pixels
  // over 800 points give 2.
  if (points <= 0 || pointsH <= 0) return {1.0f, 1.0f};
  return {pixels.x / static_cast<float>(points), pixels.y / static_cast<float>(pointsH)};
}

std::string SdlWindow::RendererName() const {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer_.get(), &info) != 0 || info.name == nullptr) return "unknown";
  return info.name;
}

// Relies on the name SDL gives its own software renderer; a failed query reads as "unknown" and so
// as not software.
bool SdlWindow::IsSoftware() const { return RendererName() == "software"; }

// Call it after drawing and before presenting, as SDL does not keep the back buffer's contents
// after a present. The handle is empty on failure.
SurfaceHandle SdlWindow::ReadPixels() const {
  const engine::Vec2 size = DrawableSize();
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  SurfaceHandle surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) return surface;
  // SDL reads from the current target, so the window's own is selected first. It stays selected,
  // and a caller drawing into a texture must set its target again.
  SDL_SetRenderTarget(renderer_.get(), nullptr);
  if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) != 0) {
    surface.reset();
  }
  return surface;
}

bool SdlWindow::SavePng(const std::string& path, std::string* error) const {
  SurfaceHandle surface = ReadPixels();
  if (!surface) {
    if (error) *error = SdlError("cannot read the frame");
    return false;
  }
  return SaveSurfacePng(surface.get(), path, error);
}

bool SaveSurfacePng(SDL_Surface* surface, const std::string& path, std::string* error) {
  if (IMG_SavePNG(surface, path.c_str()) != 0) {
    if (error) *error = std::string("cannot write ") + path + ": " + IMG_GetError();
    return false;
  }
  return true;
}

}  // namespace skiprock::render
