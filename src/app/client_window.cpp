/*
 * Opens a player's window and carries each turn from events to a shown frame. Opening builds the
 * parts in order of need: window, pictures, text, then the frame renderer that uses all three. F12
 * travels through a flag that Pump sets, DrawIfChanged treats as a reason to draw, and Draw clears
 * once it has tried to save. Missing pictures or fonts cost only a warning, while a missing window
 * or a trace that cannot be opened makes Open return null.
 */
#include "app/client_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/engine/log.h"
#include "platform/engine/world.h"

namespace skiprock::app {

std::filesystem::path ResolveAssetRoot(const std::string& configured) {
  if (!configured.empty()) return configured;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("SKIPROCK_ASSETS"); env != nullptr && *env != '\0') return env;
  // Installed (bin/skiprock beside share/skiprock), the assets are found from the program's place.
  std::error_code error;
  // Where this link cannot be read, the error skips the installed folder and the built-in one is
  // used.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // /usr/bin/skiprock gives /usr/share/skiprock.
    const std::filesystem::path installed = self.parent_path().parent_path() / "share" / "skiprock";
    if (std::filesystem::is_directory(installed / "textures", error)) return installed;
  }
  return SKIPROCK_ASSET_DIR;
}

std::unique_ptr<ClientWindow> ClientWindow::Open(const ClientWindowOptions& options, std::string* error) {
  auto client = std::unique_ptr<ClientWindow>(new ClientWindow());
  client->options_ = options;
  client->window_ = render::SdlWindow::Open(options.window, error);
  if (!client->window_) return nullptr;
  SDL_Renderer* renderer = client->window_->renderer();

  client->textures_ = std::make_unique<render::TextureStore>(renderer);
  std::vector<std::string> problems;
  const int pictures = client->textures_->LoadAll(options.assetRoot, &problems);
  for (const std::string& p : problems) engine::Log::Warn("pictures: {}", p);
  engine::Log::Info("{} pictures from {} on {} atlas page(s); renderer {}", pictures, options.assetRoot.string(),
                    client->textures_->AtlasPageCount(), client->window_->RendererName());

  std::string fontError;
  if (auto font = render::LocateFont(options.fontPath, &fontError)) {
    client->text_ = std::make_unique<render::TextCache>(renderer, *font);
  } else {
    engine::Log::Warn("no text: {}", fontError);
  }
  render::FrameOptions frame;
  frame.zoom = options.zoom;
  frame.maxFieldTexels = options.maxFieldTexels;
  // The text pointer is null here when no font was found.
  client->frames_ = std::make_unique<render::FrameRenderer>(renderer, *client->textures_, client->text_.get(), frame);
  if (!options.frameTrace.empty()) {
    client->trace_ = render::FrameTrace::Open(options.frameTrace, error);
    if (!client->trace_) return nullptr;
  }
  return client;
}

render::PumpResult ClientWindow::Pump(engine::World& world) {
  render::PumpResult result = pump_.Pump(*window_, world.input());
  // The same event also forces a frame in DrawIfChanged, so the field is rebuilt even if nothing
  // in the world moved.
  if (result.texturesLost) frames_->field().Invalidate();
  // The picture is taken from the next frame, before it is shown: a shown frame may be gone.
  if (result.screenshot) screenshotWanted_ = true;
  return result;
}

void ClientWindow::Draw(engine::World& world) {
  frames_->Draw(world, window_->DrawableSize());
  if (trace_) trace_->Record(frames_->worldRenderer().lastQuads());
  if (text_) text_->EndFrame();
  if (!screenshotWanted_) return;
  screenshotWanted_ = false;
  std::string error;
  if (auto path = SaveScreenshot(&error)) {
    std::printf("screenshot: %s\n", path->string().c_str());
    std::fflush(stdout);
  } else {
    engine::Log::Warn("screenshot: {}", error);
  }
}

void ClientWindow::Present() { SDL_RenderPresent(window_->renderer()); }

bool ClientWindow::DrawIfChanged(engine::World& world, const render::PumpResult& events, bool live,
                                 double wallSeconds) {
  render::FrameNeeds needs;
  needs.hidden = events.hidden;
  needs.live = live;
  // In these cases the world may be unchanged, yet the window needs a new frame or F12 is waiting
  // for one.
  needs.forced = events.exposed || events.texturesLost || screenshotWanted_;
  // The screens are compared only when the answer matters: a hidden window shows nothing and a
  // live match draws anyway.
  if (!needs.hidden && !needs.live) needs.uiChanged = frames_->PrepareScreens(world, window_->DrawableSize());
  // A frame left out keeps screenshotWanted_ set, so the picture is taken from the next one drawn.
  if (!redraws_.ShouldDraw(needs, wallSeconds)) return false;
  Draw(world);
  Present();
  return true;
}

std::optional<std::filesystem::path> ClientWindow::SaveScreenshot(std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(options_.screenshotDir, ec);
  // A folder that already exists is not an error.
  if (ec) {
    if (error) *error = "cannot create " + options_.screenshotDir.string() + ": " + ec.message();
    return std::nullopt;
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds within the second keep two pictures taken in the same second from sharing a
  // name.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char name[64];
  std::snprintf(name, sizeof name, "skiprock-%04d%02d%02d-%02d%02d%02d-%03d.png", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms));
  const std::filesystem::path path = std::filesystem::absolute(options_.screenshotDir / name, ec);
  if (!window_->SavePng(path.string(), error)) return std::nullopt;
  return path;
}

}  // namespace skiprock::app
