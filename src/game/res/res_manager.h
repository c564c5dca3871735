#pragma once
// The sprite catalogue: every picture the battlefield draws, by a small integer key
// (sprite type x 1000 + index). A sprite here is its resource path; the renderer loads the picture.
#include <map>
#include <string>

#include "game/rules/enums.h"
#include "platform/engine/component.h"

namespace skiprock::game {

using Sprite = std::string;

class ResManager : public engine::Component {
 public:
  /// The catalogue of the running world; a built-in one when the scene has none (a bare test world).
  static ResManager& Instance();

  const Sprite& GetPlayerSprite(SpriteType type, int index) const;
  const Sprite& GetItemSprite(int type) const;
  const Sprite& GetCreepSprite() const { return creepSprite; }

  std::map<int, Sprite> SpritesCache;
  Sprite creepSprite;
  Sprite defaultSprite;

  void Awake() override;
  void OnDestroy() override;

  /// Fills the catalogue (done by Awake).
  void Load();

 private:
  const Sprite& Lookup(int key) const;
};

}  // namespace skiprock::game
