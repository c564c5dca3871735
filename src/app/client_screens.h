#pragma once
// The screens of a person's client, made in one place: the real UI (main view first, the battle
// HUD with its touch sticks, the dialogs) and the analytics start-up.
#include <filesystem>
#include <functional>

#include "app/settings.h"
#include "ui/player_settings.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::game {
struct GameScene;
}
namespace skiprock::ui {
class UIManager;
}

namespace skiprock::app {

/// Builds the screens into `world`, whose scene is built; they become the world's UIManager and
/// live as long as the world. `assetRoot` holds the UI package and the pictures. With
/// `onHintSeen` the first battle shows the first-match hint card, which calls it when tapped away.
/// The 设置 screen starts from `choices` and hands each change to `onChoicesChanged`.
ui::UIManager& MakeClientScreens(engine::World& world, const game::GameScene& scene, const Settings& settings,
                                 const std::filesystem::path& assetRoot, std::function<void()> onHintSeen = {},
                                 const ui::PlayerSettings& choices = {},
                                 std::function<void(const ui::PlayerSettings&)> onChoicesChanged = {});

}  // namespace skiprock::app
