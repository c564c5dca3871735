/*
 * Gathers a person's choices, the input settings and the asset folder into the options of the UI,
 * installs the screens and adds the analytics object to the same world. The returned reference is
 * the manager that InstallScreens set up.
 */
#include "app/client_screens.h"

#include <utility>

#include "analytics/analytics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "ui/screens.h"
#include "ui/ui_manager.h"

namespace skiprock::app {

ui::UIManager& MakeClientScreens(engine::World& world, const game::GameScene& scene, const Settings& settings,
                                 const std::filesystem::path& assetRoot, std::function<void()> onHintSeen,
                                 const ui::PlayerSettings& choices,
                                 std::function<void(const ui::PlayerSettings&)> onChoicesChanged) {
  ui::ScreensOptions options;
  options.settings = choices;
  options.onSettingsChanged = std::move(onChoicesChanged);
  // Has to be read before the next line moves the callback away, after which its state is
  // unspecified. An empty callback means no hint card.
  options.firstMatchHint = static_cast<bool>(onHintSeen);
  options.onHintSeen = std::move(onHintSeen);
  options.assetsRoot = assetRoot;
  options.sticks.axisX = settings.input.horizontal_axis;
  options.sticks.axisY = settings.input.vertical_axis;
  ui::UIManager& screens = ui::InstallScreens(world, scene, options);
  world.BuildObject("Analytics", [&](engine::GameObject& go) {
    // The channel is set as soon as the component is added, while the object is still being built.
    go.AddComponent<analytics::Analytics>()->channel = settings.analytics.channel;
  });
  return screens;
}

}  // namespace skiprock::app
