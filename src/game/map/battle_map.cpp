/*
 * Keeps one replicated status byte per brick and turns game events such as bases, explosions and
 * special items into brick changes. Position questions go through BricksNear, which narrows the
 * field to a few candidates before each caller applies its own test. The server fills the byte
 * list at spawn, one byte per brick in map order, so a brick's mapIndex also addresses its byte. A
 * client subscribes to list changes, gathers the touched indices and repaints those bricks on its
 * next update. The brick list belongs to the match manager and is borrowed at spawn, so most
 * methods return early while it is null.
 */
#include "game/map/battle_map.h"

#include <cmath>

#include "game/map/brick.h"
#include "game/map/item.h"
#include "game/match/game_manager.h"
#include "game/net/network_object_pool.h"
#include "game/player/player.h"
#include "game/rules/util.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_object.h"

namespace skiprock::game {

namespace {
// A byte reads as creep only when it is above this offset, so a creep's hit points must lie
// between 1 and 155 to be recognised and still fit the byte.
constexpr uint8_t kCreepOffset = 100;
}

// ---------------------------------------------------------------- bricks and ownership

std::vector<int> BattleMap::BricksNear(engine::Vec2 at, float reach) const {
  // The index is rebuilt lazily, here, when it no longer matches the brick list. If it cannot
  // answer for this place, every index is returned, which is slower but still correct because
  // callers test each candidate themselves.
  std::vector<int> near;
  if (_bricks == nullptr) return near;
  if (brickIndex_.Stale(*_bricks)) brickIndex_.Build(*_bricks);
  if (!brickIndex_.Near(at, reach, near)) {
    near.resize(_bricks->size());
    for (size_t i = 0; i < near.size(); ++i) near[i] = static_cast<int>(i);
  }
  return near;
}

// The shift by one makes room for neutral: playerId -1 is stored as 0, player 0 as 1. An index
// without a byte is ignored.
void BattleMap::OnBrickChange(int index, int playerId) {
  if (index < 0 || index >= _bricksStatus.Count()) return;
  _bricksStatus.Set(index, static_cast<uint8_t>(playerId + 1));
}

// Five hit points are stored as 105, which RepaintBrick turns back into 5 on a client.
void BattleMap::BrickChangeCreep(int index, int hp) {
  if (index < 0 || index >= _bricksStatus.Count()) return;
  _bricksStatus.Set(index, static_cast<uint8_t>(hp + kCreepOffset));
}

// Takes the square of bricks whose centres lie within 1.0 of the position on both axes; on a unit
// grid centred on a brick that is 3 by 3. Their indices are appended to the player's list, which
// CheckPlayerBrick later reads.
void BattleMap::AddPlayerBase(engine::Vec3 position, int p) {
  if (_bricks == nullptr) return;
  auto& indices = playerBrickIndex[p];
  for (int i : BricksNear(position.xy(), 1.0f)) {
    Brick* brick = (*_bricks)[static_cast<size_t>(i)];
    const engine::Vec3 b = brick->gameObject().position();
    if (std::abs(b.x - position.x) <= 1.0f && std::abs(b.y - position.y) <= 1.0f) {
      brick->ChangePlayerId(p, false);
      indices.push_back(brick->mapIndex);
    }
  }
}

void BattleMap::ClearPlayerBrick(int p) {
  if (!IsServer() || _bricks == nullptr) return;
  const auto owned = static_cast<uint8_t>(p + 1);
  for (int i = 0; i < _bricksStatus.Count() && i < BrickCount(); ++i) {
    if (_bricksStatus[i] == owned) (*_bricks)[static_cast<size_t>(i)]->ChangePlayerId(-1, false);
  }
}

// Captures bricks inside a sphere, comparing squared distances to avoid a root. With distance 3
// the limit is 9: a brick offset by (2, 2) gives 8 and is taken, one offset by (3, 0) gives 9 and
// is not, as the test is strict. BricksNear only supplies the enclosing square.
void BattleMap::OnExplosion(engine::Vec3 position, float distance, int p) {
  if (_bricks == nullptr) return;
  const auto limit = static_cast<float>(static_cast<double>(distance) * static_cast<double>(distance));
  for (int i : BricksNear(position.xy(), std::fabs(distance))) {
    Brick* brick = (*_bricks)[static_cast<size_t>(i)];
    const engine::Vec3 b = brick->gameObject().position();
    const float dx = b.x - position.x, dy = b.y - position.y, dz = b.z - position.z;
    if (dx * dx + dy * dy + dz * dz < limit) brick->ChangePlayerId(p, false);
  }
}

// The share runs from 0 to 1 over all bricks, neutral and creep included: 50 owned out of 200
// gives 0.25. An empty field returns 0 before the division.
float BattleMap::GetPlayerMapCapture(int p) const {
  const int count = BrickCount();
  if (count == 0) return 0.0f;
  int owned = 0;
  for (int i = 0; i < count && i < _bricksStatus.Count(); ++i) {
    if (static_cast<int>(_bricksStatus[i]) == p + 1) ++owned;
  }
  return static_cast<float>(owned) / static_cast<float>(count);
}

// A place is refused when the brick in its grid cell is not owned by `p`; for a player index,
// neutral and creep bricks refuse it too. A place with no brick under it counts as available,
// unlike in CheckPosPlayerId, which answers false there.
bool BattleMap::CheckPosAvailable(engine::Vec2 position, int p) const {
  if (_bricks == nullptr) return true;
  const engine::Vec3 pos{position.x, position.y, 0.0f};
  for (int near : BricksNear(position, 0.5f)) {
    const Brick* brick = (*_bricks)[static_cast<size_t>(near)];
    if (!Util::CheckSameGrid(brick->gameObject().position(), pos)) continue;
    const int i = brick->mapIndex;
    const int status = (i >= 0 && i < _bricksStatus.Count()) ? _bricksStatus[i] : 0;
    if (status != p + 1) return false;
  }
  return true;
}

// With the bytes gone, OnBrickChange and BrickChangeCreep ignore every index until bytes are added
// again.
void BattleMap::Clear() {
  _bricksStatus.Clear();
  GameTimer.Reset(0.0f);
}

// Unlike AddPlayerBase, this replaces the player's list, so CheckPlayerBrick judges only the
// bricks around the new place. The bricks of the old place are not released here.
void BattleMap::OnMoveBase(engine::Vec3 position, int p) {
  if (_bricks == nullptr) return;
  std::vector<int> found;
  for (int i : BricksNear(position.xy(), 1.1f)) {
    Brick* brick = (*_bricks)[static_cast<size_t>(i)];
    const engine::Vec3 b = brick->gameObject().position();
    if (std::abs(static_cast<double>(b.x - position.x)) <= 1.1 &&
        std::abs(static_cast<double>(b.y - position.y)) <= 1.1) {
      brick->ChangePlayerId(p, false);
      found.push_back(brick->mapIndex);
    }
  }
  playerBrickIndex[p] = std::move(found);
}

// More than one brick can match when the position lies on a border between them; one owned by `p`
// is enough.
bool BattleMap::CheckPosPlayerId(engine::Vec3 position, int p) const {
  if (_bricks == nullptr) return false;
  for (int near : BricksNear(position.xy(), 0.5f)) {
    const Brick* brick = (*_bricks)[static_cast<size_t>(near)];
    const engine::Vec3 b = brick->gameObject().position();
    if (std::abs(b.x - position.x) <= 0.5f && std::abs(b.y - position.y) <= 0.5f) {
      const int i = brick->mapIndex;
      if (i >= 0 && i < _bricksStatus.Count() && static_cast<int>(_bricksStatus[i]) == p + 1) return true;
    }
  }
  return false;
}

Brick* BattleMap::GetBrickFromPos(engine::Vec3 position) const {
  if (_bricks == nullptr) return nullptr;
  for (int i : BricksNear(position.xy(), 0.5f)) {
    Brick* brick = (*_bricks)[static_cast<size_t>(i)];
    if (Util::CheckSameGrid(brick->gameObject().position(), position)) return brick;
  }
  return nullptr;
}

// Returns the lowest player index that owns none of its listed base bricks, or -1 when each listed
// player still holds at least one. An empty list counts as owning none.
int BattleMap::CheckPlayerBrick() const {
  for (const auto& [player, indices] : playerBrickIndex) {
    bool ownsOne = false;
    for (int i : indices) {
      if (i >= 0 && i < _bricksStatus.Count() && static_cast<int>(_bricksStatus[i]) == player + 1) {
        ownsOne = true;
        break;
      }
    }
    if (!ownsOne) return player;
  }
  return -1;
}

// The brick and its byte are appended together to keep both lists aligned, and mapIndex is set
// before ChangePlayerId so the brick already knows its place. The list is shared, so the match
// manager sees the new brick as well.
int BattleMap::AddBrick(Brick* brick, int clientId) {
  if (_bricks == nullptr || brick == nullptr) return -1;
  const int index = BrickCount();
  _bricks->push_back(brick);
  _bricksStatus.Add(static_cast<uint8_t>(clientId + 1));
  brick->mapIndex = index;
  brick->ChangePlayerId(clientId, clientId == -1);
  playerBrickIndex[clientId].push_back(index);
  return index;
}

// ---------------------------------------------------------------- special items

void BattleMap::GenerateSpecialItem(bool init) {
  if (_bricks == nullptr) return;
  GameManager* gm = GameManager::Instance();
  // One special is tried per full block of bricks, which spreads them over the field. With 250
  // bricks the initial call has two blocks and a later call one; the bricks left over after the
  // last full block get none.
  const int blockSize = init ? 100 : 200;
  const int blocks = BrickCount() / blockSize;

  std::vector<engine::Vec2> positions;
  if (gm != nullptr) {
    for (const auto& [clientId, player] : gm->PlayersDic()) {
      if (player != nullptr) positions.push_back(player->gameObject().position().xy());
    }
  }

  engine::Random& random = world().random();
  std::vector<int> chosen;
  for (int i = 0; i < blocks; ++i) {
    int brick = -1;
    // The bounded number of tries keeps the loop finite when players cover a whole block.
    for (int attempt = 0; attempt < 101; ++attempt) {
      const int candidate = random.Range(blockSize * i, blockSize * (i + 1));
      if (!CheckPlayerInIndex(candidate, positions)) {
        brick = candidate;
        break;
      }
    }
    // A block whose every try fell under a player's base gets no special.
    chosen.push_back(brick);
  }
  for (int brick : chosen) {
    if (brick < 0) continue;
    const float r = random.Value();
    if (r < 0.5f) {
      (*_bricks)[static_cast<size_t>(brick)]->CreateCreep();
    } else {
      const int type = random.Range(0, 3);
      AddItemInMap(MapItem(static_cast<int16_t>(brick), static_cast<uint8_t>(type)));
    }
  }
}

// Creep is counted from the bytes and items from mapItemGo, so a taken item must leave that map or
// it still counts as a special.
int BattleMap::GetSpecialItemCount() const {
  int count = 0;
  for (uint8_t s : _bricksStatus.Values()) count += s > kCreepOffset;
  return count + static_cast<int>(mapItemGo.size());
}

bool BattleMap::CheckPlayerInIndex(int index, const std::vector<engine::Vec2>& positions) const {
  if (_bricks == nullptr || index < 0 || index >= BrickCount()) return false;
  const engine::Vec3 centre = (*_bricks)[static_cast<size_t>(index)]->gameObject().position();
  for (engine::Vec2 p : positions) {
    if (Util::CheckSameGrid(engine::Vec3{p.x, p.y, 0.0f}, centre)) return true;
  }
  return false;
}

void BattleMap::AddItemInMap(MapItem value) {
  GameManager* gm = GameManager::Instance();
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  if (_bricks == nullptr || gm == nullptr || gm->itemTemplate == nullptr || pool == nullptr) return;
  if (value.Index < 0 || value.Index >= BrickCount()) return;
  const engine::Vec3 p = (*_bricks)[static_cast<size_t>(value.Index)]->gameObject().position();
  net::NetworkObject* object = pool->GetNetworkObject(*gm->itemTemplate, {p.x, p.y, 0.0f}, 0.0f);
  if (object == nullptr) return;
  // Registered under its brick index and given its data before Spawn, so the object is complete
  // when it enters the network.
  mapItemGo[value.Index] = object->gameObject().id();
  if (Item* item = object->gameObject().GetComponent<Item>()) item->Setup(value);
  object->Spawn();
}

bool BattleMap::RemoveMapItem(const Item& item) { return RemoveMapItem(item.mapItem.Value().Index); }

// Only drops the record; the item object itself is left to the caller, as HitMapItem does when it
// destroys it. Returns false when no item was recorded for the index.
bool BattleMap::RemoveMapItem(int index) { return mapItemGo.erase(index) > 0; }

void BattleMap::OnAddItemInMap(Item& item) { mapItemGo[item.mapItem.Value().Index] = item.gameObject().id(); }

// ---------------------------------------------------------------- network life

void BattleMap::OnNetworkSpawn() {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr) return;
  gm->BattleMap = this;
  _bricks = &gm->Bricks();
  brickIndex_.Invalidate();
  // The list restarts empty so that the loop below adds exactly one byte per brick, at the same
  // index as the brick.
  if (IsServer()) _bricksStatus.Clear();
  for (size_t i = 0; i < _bricks->size(); ++i) {
    Brick* brick = (*_bricks)[i];
    brick->mapIndex = static_cast<int>(i);
    brick->ChangePlayerId(-1, true);
    if (IsServer()) _bricksStatus.Add(0);
  }
  if (IsServer()) {
    // Runs after the loop because BrickChangeCreep ignores a brick that has no byte yet.
    GenerateSpecialItem(true);
  } else {
    // Paint the state that came with the spawn at the next tick: a client joining a match in
    // progress would otherwise show a neutral field until the next change arrives.
    repaintAll_ = true;
    statusSubscription_ = _bricksStatus.OnListChanged.Subscribe(
        [this](const net::NetworkListEvent<uint8_t>& e) { OnBricksStatusChanged(e); });
  }
  if (Player* owner = gm->OwnerPlayer; owner != nullptr && owner->waitToSetBaseBrick) owner->AddPlayerBrick();
}

void BattleMap::OnNetworkDespawn() {
  world().log().Info("------------------- BattleMap OnNetworkDespawn");
  if (statusSubscription_ != 0) {
    _bricksStatus.OnListChanged.Unsubscribe(statusSubscription_);
    statusSubscription_ = 0;
  }
  repaintAll_ = false;
  // Marks must be cleared along with the list: an index left marked would be skipped by
  // MarkChanged from then on.
  for (int i : changedIndices_) changedMark_[static_cast<size_t>(i)] = false;
  changedIndices_.clear();
  if (IsServer()) _bricksStatus.Clear();
  GameTimer.Reset(0.0f);
  // The pointer is cleared only if it still names this field, so a field that registered later
  // stays registered.
  if (GameManager* gm = GameManager::Instance(); gm && gm->BattleMap == this) gm->BattleMap = nullptr;
}

void BattleMap::OnBricksStatusChanged(const net::NetworkListEvent<uint8_t>& change) {
  // One received batch may carry many changes: they are gathered here and applied once, touching
  // only the bricks whose byte changed.
  switch (change.Type) {
    case net::NetworkListEventType::Value:
    case net::NetworkListEventType::Add: MarkChanged(change.Index); break;
    default: repaintAll_ = true; break;
  }
}

// Keeps each index once however often its byte changes: three changes to brick 7 cause one
// repaint, which reads the latest byte. Nothing is gathered while a full repaint is pending, since
// that covers every brick.
void BattleMap::MarkChanged(int index) {
  if (repaintAll_ || index < 0 || index >= BrickCount()) return;
  if (changedMark_.size() < static_cast<size_t>(BrickCount())) changedMark_.resize(static_cast<size_t>(BrickCount()));
  if (changedMark_[static_cast<size_t>(index)]) return;
  changedMark_[static_cast<size_t>(index)] = true;
  changedIndices_.push_back(index);
}

// Both ticks call the same method, so whichever comes first applies the pending changes and the
// other finds nothing to do. On the server nothing is ever gathered, as only clients subscribe.
void BattleMap::FixedUpdate(float) { RepaintIfChanged(); }
void BattleMap::Update(float) { RepaintIfChanged(); }

void BattleMap::RepaintIfChanged() {
  if (!repaintAll_ && changedIndices_.empty()) return;
  ++repaints_;
  if (repaintAll_) {
    const int n = std::min(_bricksStatus.Count(), BrickCount());
    for (int i = 0; i < n; ++i) RepaintBrick(i);
  } else {
    for (int i : changedIndices_) RepaintBrick(i);
  }
  for (int i : changedIndices_) changedMark_[static_cast<size_t>(i)] = false;
  changedIndices_.clear();
  repaintAll_ = false;
}

// Decodes one byte for display: 103 shows creep with 3 hit points, 2 shows player 1, and 0 becomes
// -1, neutral.
void BattleMap::RepaintBrick(int index) {
  if (_bricks == nullptr || index < 0 || index >= BrickCount() || index >= _bricksStatus.Count()) return;
  ++repaintedBricks_;
  Brick* brick = (*_bricks)[static_cast<size_t>(index)];
  const uint8_t s = _bricksStatus[index];
  if (s > kCreepOffset) {
    brick->OnRefreshCreep(s - kCreepOffset);
  } else if (brick->hp > 0) {
    // Still shown as creep, but the server says owned or neutral: apply it even when the owner
    // looks unchanged, or a batch of changes would leave a stale creep brick on this client.
    brick->ChangePlayerId(static_cast<int>(s) - 1, true);
  } else {
    brick->ChangePlayerId(static_cast<int>(s) - 1, false);
  }
}

}  // namespace skiprock::game
