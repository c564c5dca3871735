#pragma once
// A person's window on a world: the SDL window, every picture of the game (loaded once, here), the
// text, the frame renderer and the event pump.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/render/event_pump.h"
#include "platform/render/frame_renderer.h"
#include "platform/render/frame_trace.h"
#include "platform/render/redraw_gate.h"
#include "platform/render/sdl_window.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"

namespace skiprock::engine {
class World;
}

namespace skiprock::app {

struct ClientWindowOptions {
  render::WindowOptions window;
  float zoom = 1.0f;
  /// Font override; empty = fontconfig's CJK font.
  std::string fontPath;
  /// Folder holding textures/.
  std::filesystem::path assetRoot;
  /// The player's checked name, sent in the connect request; none: "玩家N".
  std::optional<std::string> playerName;
  /// The most texels per world unit of the field's picture (the settings' field detail).
  int maxFieldTexels = 64;
  /// Where F12 puts its pictures.
  std::filesystem::path screenshotDir = "screenshots";
  /// When set, every drawn frame's moving pictures are written here (render::FrameTrace).
  std::filesystem::path frameTrace;
};

/// The asset folder: `configured` when set, else $SKIPROCK_ASSETS, else <prefix>/share/skiprock when
/// the program runs from <prefix>/bin, else the project's assets/.
std::filesystem::path ResolveAssetRoot(const std::string& configured);

class ClientWindow {
 public:
  /// Opens the window and loads the pictures; nothing (and `error` filled) when there is no window.
  static std::unique_ptr<ClientWindow> Open(const ClientWindowOptions& options, std::string* error);

  /// Reads the window's events into the world's input; handles F12 and lost textures itself.
  render::PumpResult Pump(engine::World& world);
  /// Draws the world's frame (not yet shown); saves it when F12 asked for it.
  void Draw(engine::World& world);
  void Present();
  /// Draws and shows the frame only when it would look different (see render::RedrawGate): every
  /// frame while `live`, the menus when they change. False when the frame was left out.
  bool DrawIfChanged(engine::World& world, const render::PumpResult& events, bool live, double wallSeconds);
  const render::RedrawGate& redraws() const { return redraws_; }
  /// Saves the frame drawn last, before Present, under the screenshot folder; its path, or nothing.
  std::optional<std::filesystem::path> SaveScreenshot(std::string* error);

  render::SdlWindow& window() { return *window_; }
  bool vsync() const { return options_.window.vsync; }
  render::FrameRenderer& frames() { return *frames_; }
  render::TextureStore& textures() { return *textures_; }
  /// The text drawn over the world by its player (null without a font).
  render::TextCache* text() { return text_.get(); }

 private:
  ClientWindow() = default;
  ClientWindowOptions options_;
  std::unique_ptr<render::SdlWindow> window_;
  std::unique_ptr<render::TextureStore> textures_;
  std::unique_ptr<render::TextCache> text_;
  std::unique_ptr<render::FrameRenderer> frames_;
  render::EventPump pump_;
  render::RedrawGate redraws_;
  std::unique_ptr<render::FrameTrace> trace_;
  bool screenshotWanted_ = false;
};

}  // namespace skiprock::app
