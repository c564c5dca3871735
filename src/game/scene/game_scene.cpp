/*
 * Assembles the objects of a match in one world. Layers and networked templates come first, then
 * the sprite catalogue and the pool, then the field, and last the GameManager, which is handed
 * pointers to what was built before it. Two switches thin the field out: fieldColliders for the
 * bricks' colliders and world.drawn() for pictures and labels. The returned GameScene holds raw
 * pointers to objects created in the world.
 */
#include "game/scene/game_scene.h"

#include "game/map/brick.h"
#include "game/match/game_manager.h"
#include "game/net/network_object_pool.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/rules/layer.h"
#include "game/scene/game_layers.h"
#include "game/scene/templates.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"

namespace skiprock::game {

namespace {

using engine::GameObject;

// Adds one brick under `root`. In an undrawn world the Brick component is still added, but its
// sprite and text stay null, so code that uses them must allow for that.
void AddBrick(GameObject& root, engine::Vec2 centre, int layer, SceneParts parts) {
  GameObject* go = root.AddChild("brick");
  go->SetPosition({centre.x, centre.y, 0.0f});
  go->SetLayer(layer);
  engine::SpriteRenderer* sprite = nullptr;
  engine::TextLabel* text = nullptr;
  if (go->world().drawn()) {
    sprite = go->AddComponent<engine::SpriteRenderer>();
    sprite->isStatic = true;
    text = go->AddComponent<engine::TextLabel>();
    text->height = 0.5f;
    text->isStatic = true;
  }
  // Bricks sit on the physics grid, out of Box2D's tree: thousands of them cost a ball nothing.
  if (parts.fieldColliders) go->AddComponent<physics::BoxCollider>(engine::Vec2{1.0f, 1.0f})->SetGridCell(true);
  auto* brick = go->AddComponent<Brick>();
  brick->sprite = sprite;
  brick->text = text;
  if (sprite) {
    // Reaches the catalogue through its Instance(), which is why BuildGameScene creates the
    // ResManager object before the first brick.
    sprite->sprite = ResManager::Instance().defaultSprite;
    sprite->color = Config::Get().PlayerNone;
  }
}

// Unlike a brick, a wall gets its collider whatever fieldColliders says, and the collider is not
// marked as a grid cell.
void AddWall(GameObject& root, engine::Vec2 centre, int layer) {
  GameObject* go = root.AddChild("wall");
  go->SetPosition({centre.x, centre.y, 0.0f});
  go->SetLayer(layer);
  go->AddComponent<physics::BoxCollider>(engine::Vec2{1.0f, 1.0f});
  if (!go->world().drawn()) return;
  auto* sprite = go->AddComponent<engine::SpriteRenderer>();
  sprite->sprite = "textures/wall";
  sprite->isStatic = true;
}

}  // namespace

GameScene BuildGameScene(engine::World& world, const MapLayout& layout, SceneParts parts) {
  engine::World::Scope scope(world);
  physics::LayerTable& layers = physics::LayerTable::Default();
  // The wall layer's index is looked up by name further down, so the layers have to be defined
  // before the field is built.
  DefineGameLayers(layers);
  const GameTemplates& templates = Templates();

  net::NetworkManager& net = net::NetworkManager::Of(world);
  for (const engine::Template* t : templates.Networked()) {
    // Skips a template that this world's network manager already knows, so none is registered
    // twice.
    if (!net.IsRegistered(*t)) net.RegisterTemplate(*t);
  }
  net.SetPlayerTemplate(templates.player);

  GameScene scene;
  scene.resManager = world.CreateObject("ResManager")->AddComponent<ResManager>();
  scene.pool = world.CreateObject("NetworkObjectPool")->AddComponent<NetworkObjectPool>(templates.poolRows);

  scene.bricksRoot = world.CreateObject("bricksRoot");
  const int brickLayer = Layer::Get().pBrick;
  for (engine::Vec2 centre : layout.bricks) AddBrick(*scene.bricksRoot, centre, brickLayer, parts);
  // Walls are only something to collide with or to see.
  if (parts.fieldColliders || world.drawn()) {
    GameObject* walls = world.CreateObject("walls");
    const int wallLayer = layers.Index(kWallLayer);
    for (engine::Vec2 centre : layout.walls) AddWall(*walls, centre, wallLayer);
  }

  scene.uiPlayer = world.CreateObject("UiPlayer");
  scene.uiPlayer->SetActive(false);

  world.BuildObject("GameManager", [&](GameObject& go) {
    auto* gm = go.AddComponent<GameManager>();
    gm->UiPlayer = scene.uiPlayer;
    // The manager stores addresses into the static instance behind Templates(). Copying the
    // templates into a local value here would leave it with dangling pointers.
    for (size_t i = 0; i < templates.balls.size(); ++i) gm->ballTemplate[i] = &templates.balls[i];
    gm->battleMapTemplate = &templates.battleMap;
    gm->bricksRoot = scene.bricksRoot;
    gm->itemTemplate = &templates.item;
    // Bricks and walls are joined so that the field area takes in the wall cells too, while the
    // base area is measured from the bricks alone. An empty list leaves the matching area as the
    // GameManager initialised it.
    std::vector<engine::Vec2> cells = layout.bricks;
    cells.insert(cells.end(), layout.walls.begin(), layout.walls.end());
    // A ball's radius beyond the walls' outer edge is still touching them.
    if (!cells.empty()) gm->fieldArea = FieldArea::AroundCells(cells, 0.5f);
    // The base's own cell stays on a brick of the field (its block may reach over the wall ring).
    if (!layout.bricks.empty()) gm->baseArea = FieldArea::AroundCells(layout.bricks, -0.5f);
    scene.gameManager = gm;
  });
  return scene;
}

}  // namespace skiprock::game
