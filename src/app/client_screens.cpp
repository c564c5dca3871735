/*
 * Builds the screens of a person's client and an analytics object into a world, taking the stick
 * axes and the analytics channel from the settings.
 */
#include "app/client_screens.h"

#include "analytics/analytics.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "ui/screens.h"
#include "ui/ui_manager.h"

namespace skiprock::app {

ui::UIManager& MakeClientScreens(engine::World& world, const game::GameScene& scene, const Settings& settings,
                                 const std::filesystem::path& assetRoot) {
  ui::ScreensOptions options;
  options.assetsRoot = assetRoot;
  options.sticks.axisX = settings.input.horizontal_axis;
  options.sticks.axisY = settings.input.vertical_axis;
  ui::UIManager& screens = ui::InstallScreens(world, scene, options);
  // The channel is set inside the build callback, so it is already there when BuildObject returns.
  world.BuildObject("Analytics", [&](engine::GameObject& go) {
    go.AddComponent<analytics::Analytics>()->channel = settings.analytics.channel;
  });
  return screens;
}

}  // namespace skiprock::app
