/*
 * Builds a table of sprite paths under integer keys and answers lookups from it. Load fills the
 * table; the player and item getters compute a key and pass it to Lookup, which returns a
 * reference into the table or to one shared empty sprite. Instance prefers the current world's
 * registered catalogue, else a process-wide fallback.
 */
#include "game/res/res_manager.h"

#include <array>
#include <stdexcept>

#include "game/rules/game_config.h"
#include "platform/engine/world.h"

namespace skiprock::game {

namespace {
// Position must equal the SpriteType value: Character (1) with index 2 has key 1002, giving
// "textures/character/ui_character_3".
constexpr std::array<const char*, 2> kPlayerSpritePath = {"textures/ball/ball_", "textures/character/ui_character_"};
// Ordered by ItemType value: Split (1) is found under key 2001.
constexpr std::array<const char*, 3> kItemSpritePath = {
    "textures/items/ui_battle_speedup", "textures/items/ui_battle_division", "textures/items/ui_battle_additional"};
}  // namespace

ResManager& ResManager::Instance() {
  if (engine::World* w = engine::World::Current()) {
    if (ResManager* r = w->Singleton<ResManager>()) return *r;
  }
  static ResManager* fallback = [] {
    auto* r = new ResManager();
    // Loaded directly, since Awake would need a world to register with.
    r->Load();
    return r;
  }();
  return *fallback;
}

void ResManager::Awake() {
  world().SetSingleton(this);
  Load();
}

void ResManager::OnDestroy() { world().ClearSingleton(this); }

void ResManager::Load() {
  // Clearing invalidates references that earlier lookups returned.
  SpritesCache.clear();
  for (size_t i = 0; i < kPlayerSpritePath.size(); ++i) {
    for (int j = 0; j < GameConfig::MaxPlayer; ++j) {
      SpritesCache[static_cast<int>(i) * 1000 + j] = kPlayerSpritePath[i] + std::to_string(j + 1);
    }
  }
  for (size_t k = 0; k < kItemSpritePath.size(); ++k) SpritesCache[2000 + static_cast<int>(k)] = kItemSpritePath[k];
  creepSprite = "textures/items/ui_battle_wall";
  defaultSprite = "textures/items/default_brick";
}

const Sprite& ResManager::Lookup(int key) const {
  auto it = SpritesCache.find(key);
  if (it != SpritesCache.end()) return it->second;
  // An index from a peer or a broken table draws nothing rather than throwing into a contact handler.
  static const Sprite kNone;
  engine::Log::Error("sprite key {} not found", key);
  return kNone;
}

const Sprite& ResManager::GetPlayerSprite(SpriteType type, int index) const {
  return Lookup(static_cast<int>(type) * 1000 + index);
}

const Sprite& ResManager::GetItemSprite(int type) const { return Lookup(type + 2000); }

}  // namespace skiprock::game
