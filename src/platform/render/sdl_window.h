#pragma once
// The game's window and its renderer: resizable, high-DPI aware, accelerated with the software
// renderer as fallback. With `offscreen` it runs on SDL's dummy video driver and draws with the
// software renderer into memory, which is how tests and benchmarks look at frames.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/math.h"
#include "platform/render/sdl_handles.h"

namespace skiprock::render {

struct WindowOptions {
  std::string title = "Skiprock";
  int width = 1280;  ///< window size in screen points
  int height = 720;
  bool fullscreen = false;
  bool vsync = true;
  /// No display: SDL's dummy video driver and the software renderer.
  bool offscreen = false;
  /// Use the software renderer even with a display (measuring, or a machine whose GPU driver fails).
  bool softwareRenderer = false;

  /// Why the options cannot be used, or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

/// Parses "WIDTHxHEIGHT" (e.g. "1920x1080"); nothing when it is not two positive numbers.
std::optional<std::pair<int, int>> ParseWindowSize(const std::string& text);

/// Why no window can be opened on this machine (no display), or empty when one may be.
std::string MissingDisplayReason();

struct WindowSessionHolder;

class SdlWindow {
 public:
  /// Opens the window; nothing (and `error` filled) when SDL or the display refuse.
  static std::unique_ptr<SdlWindow> Open(const WindowOptions& options, std::string* error);
  ~SdlWindow();
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  SDL_Window* sdlWindow() const { return window_.get(); }
  SDL_Renderer* renderer() const { return renderer_.get(); }
  /// The size of the drawing surface in pixels (larger than the window's points on high-DPI screens).
  engine::Vec2 DrawableSize() const;
  /// Pixels per screen point, to turn mouse positions into drawable pixels.
  engine::Vec2 PixelScale() const;
  /// The renderer in use ("opengl", "software", ...).
  std::string RendererName() const;
  bool IsSoftware() const;

  /// The frame drawn so far as a 32-bit surface (call before Present).
  SurfaceHandle ReadPixels() const;
  /// Writes the frame drawn so far as a PNG; false (and `error` filled) when it cannot.
  bool SavePng(const std::string& path, std::string* error) const;

 private:
  SdlWindow() = default;
  std::unique_ptr<WindowSessionHolder> session_;  // SDL's subsystems; released after the two below
  WindowHandle window_;
  RendererHandle renderer_;
};

/// Writes a surface as a PNG; false (and `error` filled) when it cannot.
bool SaveSurfacePng(SDL_Surface* surface, const std::string& path, std::string* error);

}  // namespace skiprock::render
