/*
 * Registers the shared window flags and merges their parsed values with the settings into the
 * options a window is opened with. Parsing fills the WindowFlags, and MakeWindowOptions reads them
 * afterwards. It stops at the first unusable value and leaves the reason in `error`, all before a
 * window exists.
 */
#include "app/client_options.h"

#include <filesystem>

#include "app/number_flags.h"
#include "game/rules/player_name.h"
#include "platform/uitk/package.h"
#include "ui/ui_manager.h"

namespace skiprock::app {

void AddWindowFlags(CLI::App& role, const std::shared_ptr<WindowFlags>& flags) {
  role.add_option("--window", flags->size, "Window size in points, WIDTHxHEIGHT (default 1280x720)");
  role.add_flag("--fullscreen", flags->fullscreen, "Fill the screen");
  role.add_flag("--no-vsync", flags->noVsync, "Draw as fast as possible instead of with the display (for measuring)");
  role.add_flag("--software-renderer", flags->software, "Draw with SDL's software renderer even when a GPU is there");
  role.add_option("--name", flags->name, "Your name in the ranking, 1 to 12 characters (default: 玩家N)");
  // The lower bound of 0.25 means 0 cannot be typed, which frees it to stand for "not given" in
  // MakeWindowOptions.
  role.add_option("--zoom", flags->zoom, "Camera zoom, 0.25..4 (default: client.zoom, 1)")
      ->check(NumberFrom(0.25, 4.0));
  role.add_option("--frame-trace", flags->frameTrace,
                  "Write where each drawn frame shows the moving pictures to FILE (for measuring motion)");
}

std::optional<ClientWindowOptions> MakeWindowOptions(const WindowFlags& flags, const Settings& settings,
                                                     std::string* error) {
  ClientWindowOptions options;
  // Without --window the width and height that ClientWindowOptions starts with stay in force.
  if (!flags.size.empty()) {
    auto size = render::ParseWindowSize(flags.size);
    if (!size) {
      *error = "--window must be WIDTHxHEIGHT, e.g. 1920x1080, not '" + flags.size + "'";
      return std::nullopt;
    }
    options.window.width = size->first;
    options.window.height = size->second;
  }
  options.window.fullscreen = flags.fullscreen;
  options.window.vsync = !flags.noVsync;
  options.window.softwareRenderer = flags.software;
  // Comes after every window field is set, so the check sees the final combination.
  if (const auto why = options.window.Validate()) {
    *error = "--window: " + *why;
    return std::nullopt;
  }
  if (!flags.name.empty()) {
    std::string why;
    options.playerName = game::CleanPlayerName(flags.name, &why);
    if (!options.playerName) {
      *error = "--name: " + why;
      return std::nullopt;
    }
  }
  options.zoom = static_cast<float>(flags.zoom > 0.0 ? flags.zoom : settings.client.zoom);
  options.frameTrace = flags.frameTrace;
  if (!options.frameTrace.empty()) {
    // Made absolute first because a bare name has no parent: "trace.txt" alone gives an empty
    // path, while its absolute form gives the current folder.
    const std::filesystem::path folder = std::filesystem::absolute(options.frameTrace).parent_path();
    std::error_code ec;
    // With the error_code a failed lookup does not throw but counts as a missing folder.
    if (!std::filesystem::is_directory(folder, ec)) {
      *error = "--frame-trace: there is no folder " + folder.string();
      return std::nullopt;
    }
  }
  options.fontPath = settings.client.font;
  // Needed before the check below, which finds the package under this root.
  options.assetRoot = ResolveAssetRoot(settings.client.assets_dir);
  // A window without its screens cannot be played: say what is wrong with the package and stop.
  try {
    (void)uitk::LoadPackageFile(ui::UIManager::PackageFile(options.assetRoot));
  } catch (const uitk::PackageError& e) {
    *error = std::string("the UI package: ") + e.what();
    return std::nullopt;
  }
  return options;
}

}  // namespace skiprock::app
