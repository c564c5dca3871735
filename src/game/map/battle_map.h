#pragma once
// The model of the playing field: one status byte per brick in a replicated list, the match clock,
// bases on the grid, explosions, capture shares and the special items lying on the map.
//
// Status byte: 0 neutral, player index + 1 owned, hit points + 100 creep.
#include <cstdint>
#include <map>
#include <vector>

#include "game/map/brick_index.h"
#include "game/rules/map_item.h"
#include "platform/engine/math.h"
#include "platform/engine/object_id.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_list.h"
#include "platform/netcode/network_variable.h"

namespace skiprock::game {

class Brick;
class Item;

class BattleMap : public net::NetworkBehaviour {
 public:
  net::NetworkList<uint8_t> _bricksStatus{this};
  /// The match clock, elapsed seconds; written by the match manager, read by clients.
  net::NetworkVariable<float> GameTimer{this, 0.0f};
  /// Items the server placed and has not given away yet: brick index -> item object.
  std::map<int, engine::ObjectId> mapItemGo;
  /// Per player index, the bricks of the base blocks placed for it (only ever appended to).
  std::map<int, std::vector<int>> playerBrickIndex;
  /// The match manager's brick list, shared, in map order.
  std::vector<Brick*>* _bricks = nullptr;

  // --- bricks and ownership ---
  void OnBrickChange(int index, int playerId);
  void BrickChangeCreep(int index, int hp);
  void AddPlayerBase(engine::Vec3 position, int p);
  void ClearPlayerBrick(int p);
  void OnExplosion(engine::Vec3 position, float distance, int p);
  float GetPlayerMapCapture(int p) const;
  bool CheckPosAvailable(engine::Vec2 position, int p) const;
  void Clear();
  void OnMoveBase(engine::Vec3 position, int p);
  bool CheckPosPlayerId(engine::Vec3 position, int p) const;
  Brick* GetBrickFromPos(engine::Vec3 position) const;
  int CheckPlayerBrick() const;
  int AddBrick(Brick* brick, int clientId);

  // --- special items ---
  void GenerateSpecialItem(bool init);
  int GetSpecialItemCount() const;
  bool CheckPlayerInIndex(int index, const std::vector<engine::Vec2>& positions) const;
  void AddItemInMap(MapItem mapItem);
  bool RemoveMapItem(const Item& item);
  bool RemoveMapItem(int index);
  void OnAddItemInMap(Item& item);

  /// A brick moved: the next position question re-reads where the bricks are.
  void InvalidateBrickIndex() { brickIndex_.Invalidate(); }

  int BrickCount() const { return _bricks ? static_cast<int>(_bricks->size()) : 0; }
  /// How many repaints the client made (coalesced to at most one per received batch).
  uint64_t RepaintCount() const { return repaints_; }
  /// How many bricks those repaints applied a status byte to, summed.
  uint64_t RepaintedBrickCount() const { return repaintedBricks_; }

  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void FixedUpdate(float dt) override;
  void Update(float dt) override;

 private:
  /// Map indices, ascending, of the bricks that may lie within `reach` of `at` on both axes: the
  /// few near it, or every brick when the place cannot be indexed. Callers apply their exact test.
  std::vector<int> BricksNear(engine::Vec2 at, float reach) const;

  void OnBricksStatusChanged(const net::NetworkListEvent<uint8_t>& change);
  void MarkChanged(int index);
  void RepaintIfChanged();
  void RepaintBrick(int index);

  mutable BrickIndex brickIndex_;
  net::EventToken statusSubscription_ = 0;
  /// The whole field waits for a repaint: the first batch after the spawn, or a change that moved
  /// the indices (anything but setting one byte or appending one).
  bool repaintAll_ = false;
  /// Indices whose byte changed since the last repaint, each once (marked in changedMark_).
  std::vector<int> changedIndices_;
  std::vector<bool> changedMark_;
  uint64_t repaints_ = 0;
  uint64_t repaintedBricks_ = 0;
};

}  // namespace skiprock::game
