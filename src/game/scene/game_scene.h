#pragma once
// Builds the authored scene of one peer into a world: the physics layers, the bricks under
// bricksRoot in map order, the walls, the sprite catalogue, the network object pool, the input
// controller's object and the match manager with its scene-supplied references; and registers the
// networked templates with the world's networking layer.
#include "game/scene/map_layout.h"

namespace skiprock::engine {
class GameObject;
class World;
}  // namespace skiprock::engine

namespace skiprock::game {

class GameManager;
class NetworkObjectPool;
class ResManager;

struct GameScene {
  GameManager* gameManager = nullptr;
  NetworkObjectPool* pool = nullptr;
  ResManager* resManager = nullptr;
  engine::GameObject* bricksRoot = nullptr;
  /// The (inactive until a match starts) object that carries the local input controller.
  engine::GameObject* uiPlayer = nullptr;
};

/// What of the field a peer builds beside the bricks themselves. The bricks' and walls' sprites
/// and labels are built only in a world that is drawn (engine::World::drawn).
struct SceneParts {
  /// The bricks' cell colliders and the walls: only a peer that simulates the balls' flight reads them.
  bool fieldColliders = true;
};

GameScene BuildGameScene(engine::World& world, const MapLayout& layout = DefaultMap(), SceneParts parts = {});

}  // namespace skiprock::game
