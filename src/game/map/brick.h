#pragma once
// One cell of the field: owner, creep hit points, look and physics layer. Bricks live for the
// whole process; each new battle map re-initialises them at its network spawn.
#include "platform/engine/component.h"

namespace skiprock::engine {
class SpriteRenderer;
class TextLabel;
}  // namespace skiprock::engine

namespace skiprock::game {

class Brick : public engine::Component {
 public:
  /// Owner: a player index 0-9, or -1 for none.
  int _playerId = -1;
  /// Index in the map order.
  int mapIndex = 0;
  /// Scene-supplied: the brick's picture and the label that shows a creep brick's hit points.
  engine::SpriteRenderer* sprite = nullptr;
  engine::TextLabel* text = nullptr;
  /// Hit points of a creep brick; 0 for every other brick.
  int hp = 0;

  void ChangePlayerId(int id, bool init);
  void BrickOnHit(int id);
  void CreateCreep();
  void SetBrickColorLayer();
  void ShowHp();
  void Init(int index, int clientId);
  void OnRefreshCreep(int newHp);
  bool CheckPlayer(int p) const { return _playerId == p; }

  /// A brick that moves tells the map, whose position questions index the bricks by place.
  void OnTransformChanged() override;
};

}  // namespace skiprock::game
