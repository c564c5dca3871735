#pragma once
// The screens of a person's client, made in one place.
#include <memory>

#include "game/screens/ui_manager.h"

namespace skiprock::engine {
class World;
}

namespace skiprock::app {

/// The screens for `world`. The caller makes them the world's UIManager and keeps them alive
/// longer than the world.
std::unique_ptr<game::UIManager> MakeClientScreens(engine::World& world);

}  // namespace skiprock::app
