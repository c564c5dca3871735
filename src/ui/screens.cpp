/*
 * Wires the UI manager, the settings binding, the input controller and the connection overlay into
 * one world. The controller is settled first because the view callback captures it; the battle
 * view's sticks and hint are added later, when that callback runs for the view.
 */
#include "ui/screens.h"

#include <memory>

#include "game/scene/game_scene.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "ui/battle_sticks.h"
#include "ui/connection_overlay.h"
#include "ui/first_match_hint.h"
#include "ui/settings_binding.h"
#include "ui/ui_base.h"
#include "ui/ui_manager.h"
#include "ui/ui_player.h"

namespace skiprock::ui {

UIManager& InstallScreens(engine::World& world, const game::GameScene& scene, const ScreensOptions& options) {
  engine::World::Scope scope(world);
  UIPlayer* controller = nullptr;
  if (scene.uiPlayer != nullptr) {
    controller = scene.uiPlayer->GetComponent<UIPlayer>();
    // A controller already on the object is reused, so there are never two from here.
    if (controller == nullptr) controller = scene.uiPlayer->AddComponent<UIPlayer>();
  }
  UIManager* screens = nullptr;
  world.BuildObject("UIManager", [&](engine::GameObject& go) {
    screens = go.AddComponent<UIManager>();
    SettingsBinding* binding = go.AddComponent<SettingsBinding>();
    binding->SetInitial(options.settings);
    binding->onChanged = options.onSettingsChanged;
    // After SetInitial, so the counter starts out shown or hidden as the settings ask.
    binding->AddFrameCounter(screens->stage());
    screens->assetsRoot = options.assetsRoot;
    engine::GameObject* sticksOwner = scene.uiPlayer;
    // The options are captured by value because the callback outlives this call, and the argument
    // may be a temporary. The controller and its object are plain pointers and must still exist
    // whenever a view is built.
    screens->onViewBuilt = [controller, sticksOwner, options](UIBase& view) {
      if (view.name() != "battle_view") return;
      if (controller != nullptr && sticksOwner != nullptr) {
        BattleSticks::Build(view, *sticksOwner, options.sticks).Drive(*controller);
      }
      // Over everything the view holds, the sticks included, until it is tapped away.
      if (options.firstMatchHint) view.AddChild(std::make_unique<FirstMatchHint>(options.onHintSeen));
    };
  });
  ConnectionOverlay::Install(*screens);
  return *screens;
}

}  // namespace skiprock::ui
