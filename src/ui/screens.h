#pragma once
// The screens of a process with a window (a person's client, a host), built in one call once the
// scene is: the UI manager on its own scene object, the input controller on the scene's controller
// object, and the two touch sticks under the battle view, driving that controller.
#include <filesystem>
#include <functional>

#include "ui/battle_sticks.h"
#include "ui/player_settings.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::game {
struct GameScene;
}

namespace skiprock::ui {

class UIManager;

struct ScreensOptions {
  /// The folder the resource paths are under (the UI package, the pictures).
  std::filesystem::path assetsRoot = "assets";
  /// The input axes the battle view's movement stick follows (the settings' [input] names).
  BattleSticksOptions sticks;
  /// Lays the first-match hint card over the battle view (a newcomer's first match); it calls
  /// `onHintSeen` once when it is tapped away.
  bool firstMatchHint = false;
  std::function<void()> onHintSeen;
  /// What the 设置 screen starts from; it hands every change to `onSettingsChanged`.
  PlayerSettings settings;
  std::function<void(const PlayerSettings&)> onSettingsChanged;
};

/// Builds the screens into `world` (whose scene is `scene`) and returns its UI manager, which is
/// then the world's game::Screens and uitk::UiLayer. Its first frame opens "main_view".
UIManager& InstallScreens(engine::World& world, const game::GameScene& scene, const ScreensOptions& options = {});

}  // namespace skiprock::ui
