/*
 * Runs one player of a match: registration, base movement, energy, launches, item buffs and the
 * reset after a hit. The server writes the replicated values. An owning client moves its base at
 * once and asks the server, which tests the request against the last accepted BasePos and stores
 * it or sends the old one back; copies owned elsewhere ease toward BasePos. Launches from either
 * side end in LaunchOnServer, which also records the ball in curBalls. The player index and the
 * map can arrive in either order, so placing the base may finish after OnNetworkSpawn has
 * returned.
 */
#include "game/player/player.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/item.h"
#include "game/match/game_manager.h"
#include "game/net/network_object_pool.h"
#include "game/net/rpc_ids.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/rules/game_config.h"
#include "game/rules/layer.h"
#include "game/rules/util.h"
#include "game/screens/screens.h"
#include "platform/engine/motion_history.h"
#include "platform/engine/presentation.h"
#include "platform/engine/sound_out.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/network_object.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::game {

namespace {
// Compared with a squared distance, so 0.05 stands for about 0.22 world units.
constexpr double kFollowThreshold = 0.05;
// The share of the remaining gap closed per frame, so the pace of following depends on the frame
// rate.
constexpr float kFollowFactor = 0.5f;
constexpr float kCameraDepth = -5.0f;
/// An honest client launches from its own base; its moves reach the server before its launch.
constexpr float kMaxLaunchOffset = 1.5f;

// A squared length with room for rounding: a normalised vector can come out slightly above 1, and
// lengths up to about 1.0005 pass.
constexpr float kMaxDirectionSqr = 1.0f + 1e-3f;

// A negative index means none has been assigned yet (OnNetworkSpawn tests for it); this keeps such
// a value from indexing the start position and layer tables.
bool ValidPlayerIndex(int index) { return index >= 0 && index < GameConfig::MaxPlayer; }
}  // namespace

// Ties the remote call ids to their handlers. The handlers look up the match manager and this
// object's role when a call arrives, not when the player is constructed. A launch request is
// tested completely before LaunchOnServer runs, so a refused one costs no energy.
Player::Player()
    : SubmitLaunchBallRequestServerRpc(this, RpcId::SubmitLaunchBallRequestServerRpc,
                                       [this](engine::Vec3 dir, engine::Vec3 pos, int32_t playerIndex, int32_t type) {
                                         if (!IsServer()) return;
                                         // The ball is launched under the index in the request
                                         // while this object pays the energy, so the two must be
                                         // the same player.
                                         if (playerIndex != playerId.Value()) return;
                                         // The client's own limit test cannot be trusted; the ball count is one byte on
                                         // the wire.
                                         if (OverBallLimit()) return;
                                         const int32_t cost = GameManager::Instance()->GetBallConsume(type);
                                         // An unknown type costs -1, which the energy comparison
                                         // alone would let through.
                                         if (cost < 0 || energy.Value() < cost) return;
                                         if (!dir.IsFinite() || !pos.IsFinite()) return;
                                         // The sender normalised the direction; a longer one would launch a ball faster
                                         // than its type.
                                         if (dir.SqrMagnitude() > kMaxDirectionSqr) return;
                                         // Measured from the position the server last accepted,
                                         // not from where this copy is drawn. The limit squared is
                                         // 2.25: an offset of (1, 1) gives 2 and passes, (1.5,
                                         // 0.5) gives 2.5 and is refused.
                                         const engine::Vec2 offset = pos.xy() - BasePos.Value().xy();
                                         if (offset.SqrMagnitude() > kMaxLaunchOffset * kMaxLaunchOffset) {
                                           world().log().Warn("launch from {} refused: too far from the base at {}",
                                                              engine::ToString(pos), engine::ToString(BasePos.Value()));
                                           return;
                                         }
                                         // Flattened after the length test, so the direction can
                                         // only have become shorter since then.
                                         dir.z = 0.0f;
                                         LaunchOnServer(dir, pos, playerIndex, type, cost);
                                       }),
      SubmitMoveBaseRequestServerRpc(this, RpcId::SubmitMoveBaseRequestServerRpc,
                                     [this](engine::Vec3 pos) { OnMoveRequest(pos); }),
      OnMoveBaseClientRpc(this, RpcId::OnMoveBaseClientRpc,
                          [this](engine::Vec3 pos) {
                            // Update skips the owner's object, so it needs this jump; the other
                            // copies get to the same place through BasePos.
                            if (IsOwner()) gameObject().SetPosition(pos);
                          }),
      OnGetBuffClientRpc(this, RpcId::OnGetBuffClientRpc,
                         [this](std::optional<std::string> info) {
                           // Everyone hears an item taken; the one who took it hears its buff.
                           engine::PlaySound(IsOwner() ? "buff" : "pickup");
                           Screens::Instance().ShowBattleToast(info.value_or(""));
                         }),
      OnGameEndClientRpc(this, RpcId::OnGameEndClientRpc, [this](std::optional<std::vector<uint64_t>> result) {
        const std::vector<uint64_t> ids = result.value_or(std::vector<uint64_t>{});
        GameManager* gm = GameManager::Instance();
        std::string text;
        for (uint64_t id : ids) text += std::to_string(id) + " ";
        // A process without a player of its own, such as a spectator's, falls back to its network
        // id, or to 0 without a network manager.
        const net::ClientId local = (gm && gm->OwnerPlayer)
                                        ? gm->OwnerPlayer->OwnerClientId()
                                        : (networkManager() ? networkManager()->LocalClientId() : 0);
        world().log().Info("--------------- OnGameEnd {} {}", text, local);
        if (gm) gm->OnGameEnd();
        const auto it = std::find(ids.begin(), ids.end(), local);
        // A spectator has no rank: its end dialog says the match it watched is over.
        const bool watching = gm != nullptr && gm->IsSpectating();
        // The rank is the one-based place in the list: for ids {4, 9, 2}, client 2 gets 3. A
        // watcher gets 0, and a player whose id is not listed gets 1.
        const int rank = watching ? 0 : it == ids.end() ? 1 : static_cast<int>(it - ids.begin()) + 1;
        Screens::Instance().OpenDialog("dialog_game_end", rank);
      }) {}

// ---------------------------------------------------------------- life

void Player::Awake() {
  body = gameObject().GetComponent<physics::Rigidbody>();
  _energyBalls.clear();
  if (energyRoot != nullptr) {
    for (engine::GameObject* slot : energyRoot->children()) {
      // Slots without a child are left out, so an index in _energyBalls counts usable slots, which
      // is how UpdateEnergy reads it.
      if (!slot->children().empty()) _energyBalls.push_back(slot->children().front());
    }
  }
}

// Placement is reached in one of three ways: the server assigns the index here, a client that
// already has the index registers with it, and a client still without one waits for the value to
// change.
void Player::OnNetworkSpawn() {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr) return;
  if (IsOwner()) {
    gm->OwnerPlayer = this;
    if (energyRoot != nullptr) energyRoot->SetActive(true);
  } else if (basePosSub_ == 0) {
    // A window draws another player's base along the positions that arrive, not where it follows them to.
    basePosSub_ = BasePos.OnValueChanged.Subscribe([this](const engine::Vec3& before, const engine::Vec3& now) {
      if (auto* motion = world().FindService<engine::MotionHistory>()) motion->Received(gameObject(), before, now);
    });
  }
  if (IsServer()) {
    isBot.SetValue(gm->IsBotClient(OwnerClientId()));
    // The server passes -1 and takes the index that AddPlayer returns; clients later hand the
    // replicated index to the same method.
    const int index = gm->AddPlayer(OwnerClientId(), this, -1);
    // Remembers that the registry holds this player, so that a despawn followed by destruction
    // removes it once, not twice.
    registered_ = true;
    playerId.SetValue(index);
    displayName.SetValue(gm->TakeRequestedName(OwnerClientId()));
    if (ValidPlayerIndex(index)) BasePos.SetValue(Config::Get().PlayerStartPos[static_cast<size_t>(index)]);
    energy.SetValue(kStartEnergy);
    // The server has just placed the base, so the distance a client may move counts from here with
    // a full store.
    moveAllowance_.Restart(world().time());
  }
  if (playerId.Value() < 0) {
    // This subscription is not dropped on despawn, so the flag keeps a second spawn of the same
    // object from adding another listener.
    if (!playerIdListening_) {
      playerIdListening_ = true;
      playerId.OnValueChanged.Subscribe(
          [this](const int32_t& oldValue, const int32_t& newValue) { OnPlayerIdValueChanged(oldValue, newValue); });
    }
    return;
  }
  if (!IsServer()) {
    gm->AddPlayer(OwnerClientId(), this, playerId.Value());
    registered_ = true;
  }
  PlaceWithIndex();
}

// Completes a client's spawn when the index arrives later than the object did.
void Player::OnPlayerIdValueChanged(int32_t /*oldValue*/, int32_t newValue) {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr) return;
  gm->AddPlayer(OwnerClientId(), this, newValue);
  registered_ = true;
  PlaceWithIndex();
}

// Steps 5 to 7 of the spawn: place, colour, take the base block, log.
void Player::PlaceWithIndex() {
  const int index = playerId.Value();
  if (!ValidPlayerIndex(index)) {
    world().log().Error("player of client {} has no usable player index ({})", OwnerClientId(), index);
    return;
  }
  // In a process that joined late the base may have moved on since the start; Update then eases a
  // copy owned elsewhere from here to BasePos.
  gameObject().SetPosition(Config::Get().PlayerStartPos[static_cast<size_t>(index)]);
  if (startPos != nullptr) {
    if (auto* sprite = startPos->GetComponent<engine::SpriteRenderer>()) {
      sprite->sprite = ResManager::Instance().GetPlayerSprite(SpriteType::Character, index);
    }
  }
  gameObject().SetLayer(Layer::Get().pLayers[static_cast<size_t>(index)]);
  AddPlayerBrick();
  GameManager* gm = GameManager::Instance();
  world().log().Info("--------------- OwnerClientId: {} IsOwner: {} PlayerId: {} PlayerInGame: {}", OwnerClientId(),
                     IsOwner() ? "True" : "False", index, gm ? gm->GetPlayerCount() : 0);
}

// Takes the base block once the map exists. Placed before the map, the player leaves
// waitToSetBaseBrick set and returns; calling this again when the map is there clears the flag and
// completes the step.
void Player::AddPlayerBrick() {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr) return;
  if (gm->BattleMap == nullptr) {
    waitToSetBaseBrick = true;
    return;
  }
  waitToSetBaseBrick = false;
  // Uses the object's current position, so PlaceWithIndex has to set that position first.
  gm->BattleMap->AddPlayerBase(gameObject().position(), playerId.Value());
  // The battle starts for the local player after its base is on the map, hence the place at the
  // end.
  if (IsOwner()) gm->GameStart();
}

void Player::OnNetworkDespawn() {
  if (basePosSub_ != 0) BasePos.OnValueChanged.Unsubscribe(basePosSub_);
  basePosSub_ = 0;
  GameManager* gm = GameManager::Instance();
  if (IsServer()) {
    // An entry reads as null once its ball is destroyed or handed out again by the pool, so an
    // instance now in use for another launch is not destroyed here.
    for (BallBase* ball : curBalls) {
      if (ball != nullptr) world().Destroy(&ball->gameObject());
    }
  }
  if (gm != nullptr) {
    if (registered_) gm->RemovePlayer(OwnerClientId());
    registered_ = false;
    // Cleared only while it still points here, because another player object may have taken the
    // place since.
    if (gm->OwnerPlayer == this) gm->OwnerPlayer = nullptr;
  }
}

void Player::OnDestroy() {
  // A player destroyed without a despawn (a world torn down) must not stay in the registry.
  if (GameManager* gm = GameManager::Instance(); gm != nullptr) {
    if (registered_) gm->RemovePlayer(OwnerClientId());
    if (gm->OwnerPlayer == this) gm->OwnerPlayer = nullptr;
  }
  registered_ = false;
}

// ---------------------------------------------------------------- movement

void Player::MoveBaseDir(engine::Vec3 dir) {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr || gm->BattleMap == nullptr) return;
  // `dir` is added unscaled, so it is the step to take in world units and not a bare direction.
  const engine::Vec3 target = gameObject().position() + dir;
  if (!gm->BaseMayStandAt(target.xy(), playerId.Value())) return;
  // The owner's base moves before the server has agreed, which hides the delay; a refused step is
  // taken back through OnMoveBaseClientRpc.
  gameObject().SetPosition(target);
  if (IsServer()) {
    BasePos.SetValue(target);
  } else {
    SubmitMoveBaseRequestServerRpc(target);
  }
}

void Player::OnMoveRequest(engine::Vec3 pos) {
  if (!IsServer()) return;
  if (!pos.IsFinite()) return RefuseMove(pos, "not a position");
  pos.z = 0.0f;
  const float distance = (pos.xy() - BasePos.Value().xy()).Magnitude();
  // The distance is counted from the last accepted position. With a full store of 3.75, a step of
  // 3 passes and leaves 0.75; a step of 1 right after it is refused, but 0.1 s later the store is
  // back at 1.5 and the step passes.
  if (!moveAllowance_.Spend(distance, world().time())) return RefuseMove(pos, "farther than the base can move");
  GameManager* gm = GameManager::Instance();
  if (gm != nullptr && gm->baseArea && !gm->baseArea->Contains(pos.xy())) return RefuseMove(pos, "off the field");
  if (gm != nullptr && gm->BattleMap != nullptr && !gm->BattleMap->CheckPosAvailable(pos.xy(), playerId.Value())) {
    return RefuseMove(pos, "the cell is not free for this player");
  }
  // Storing the value is all that is needed: it replicates, and the server's own copy of a
  // client's base follows it in Update.
  BasePos.SetValue(pos);
}

// The log line and the correction have a limiter each, so a refusal that is not logged can still
// send the owner back to BasePos.
void Player::RefuseMove(engine::Vec3 pos, const char* reason) {
  const float now = world().time();
  if (uint64_t held = 0; refusedMoveLog_.Allow(now, held)) {
    world().log().Warn("move of player {} to {} refused: {} ({} more held back)", playerId.Value(),
                       engine::ToString(pos), reason, held);
  }
  // An honest client refused by a race (a cell captured on the way) would otherwise stay where the
  // server never put it, and every later move from there would be refused as well.
  if (uint64_t held = 0; correction_.Allow(now, held)) OnMoveBaseClientRpc(BasePos.Value());
}

// Places the base by the server's decision, without the tests of OnMoveRequest. The allowance
// restarts because the jump must not count as travel, and the remote call is needed because the
// owner's object does not follow BasePos by itself.
void Player::MoveBase(engine::Vec3 pos) {
  gameObject().SetPosition(pos);
  BasePos.SetValue(pos);
  moveAllowance_.Restart(world().time());
  world().log().Info("on move base {}", engine::ToString(gameObject().position()));
  OnMoveBaseClientRpc(pos);
}

void Player::Update(float) {
  if (IsOwner() || !IsSpawned()) return;
  const engine::Vec3 p = gameObject().position();
  const engine::Vec3 d = BasePos.Value() - p;
  const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
  if (static_cast<double>(sq) > kFollowThreshold) {
    gameObject().SetPosition({p.x + kFollowFactor * d.x, p.y + kFollowFactor * d.y, 0.0f});
  }
}

void Player::FixedUpdate(float dt) {
  // The base is moved by setting its position, so velocity picked up from contacts is wiped in
  // every physics step before it can make the base drift.
  if (body != nullptr) body->SetVelocity({0.0f, 0.0f});
  if (!IsServer() || !IsSpawned()) return;
  _timer += dt;
  // The timer starts again from 0 and drops the excess: with steps of 0.3 s it passes 1 at 1.2 s,
  // and energy comes every 1.2 s.
  if (_timer > 1.0f) {
    _timer = 0.0f;
    energy.SetValue(std::min(energy.Value() + GameConfig::EnergyRecover, kEnergyCap));
  }
}

// Brings the camera half of the remaining way to the owned player per frame and holds its depth at
// -5: toward a player at x 8 it goes from 0 to 4, 6 and 7.
void Player::LateUpdate(float) {
  if (!IsOwner() || !IsSpawned()) return;
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr || gm->mainCamera == nullptr || world().Get(gm->mainCamera->id()) != gm->mainCamera) return;
  const engine::Vec3 c = gm->mainCamera->position();
  const engine::Vec3 d = gameObject().position() - c;
  if (static_cast<double>(d.x * d.x + d.y * d.y + d.z * d.z) > kFollowThreshold) {
    cameraCache_ = gm->mainCamera;
    cameraCache_->SetPosition({c.x + kFollowFactor * d.x, c.y + kFollowFactor * d.y, kCameraDepth});
  }
}

void Player::UpdateEnergy() {
  // Integer division counts whole launches: if a ball cost 10, an energy of 25 would give 2 and
  // light the first two slots.
  const int n = energy.Value() / GameConfig::BallCounsume;
  for (size_t i = 0; i < _energyBalls.size(); ++i) _energyBalls[i]->SetActive(n >= static_cast<int>(i) + 1);
}

void Player::UpdateAimLine(bool show, engine::Vec2 dir) {
  if (aimLine == nullptr) return;
  aimLine->SetActive(show);
  if (!show) return;
  // Degrees counted from the positive x axis: (0, 1) gives 90 and (-1, 0) gives 180. A zero vector
  // gives 0.
  const double degrees = std::atan2(static_cast<double>(dir.y), static_cast<double>(dir.x)) * 180.0 / std::numbers::pi;
  aimLine->SetRotation(static_cast<float>(degrees));
}

// ---------------------------------------------------------------- launching

void Player::SendBallFromPlayer(engine::Vec3 dir, bool free) {
  world().log().Info("SendBallFromPlayer {}", energy.Value());
  // This object's own position is the fallback. The server prefers startPos, and a client prefers
  // the object registered under the owner's id.
  engine::Vec3 origin = gameObject().position();
  if (IsServer()) {
    if (startPos != nullptr) origin = startPos->position();
  } else if (GameManager* gm = GameManager::Instance()) {
    auto it = gm->PlayersDic().find(OwnerClientId());
    if (it != gm->PlayersDic().end() && it->second != nullptr) origin = it->second->gameObject().position();
  }
  SendBall(dir, origin, free);
}

// The launch step shared by both sides: cost, ball limit and energy are tested locally, then the
// server launches directly and a client sends a request. That request carries no `free` flag and
// the server works out the price itself, so a launch is free only when it is made on the server.
void Player::SendBall(engine::Vec3 dir, engine::Vec3 pos, bool free) {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr) return;
  const int32_t cost = free ? 0 : gm->GetCurBallConsume();
  if (cost < 0) return;
  if (OverBallLimit()) return;
  if (energy.Value() < cost) {
    world().log().Warn("energy not enough");
    return;
  }
  // The server refuses directions longer than 1, so a client has to normalise before sending.
  const engine::Vec3 unit = dir.Normalized();
  if (IsServer()) {
    LaunchOnServer(unit, pos, playerId.Value(), gm->CurSelBall(), cost);
  } else {
    world().log().Info("launch ball dir:{}", engine::ToString(unit));
    SubmitLaunchBallRequestServerRpc(unit, pos, playerId.Value(), gm->CurSelBall());
  }
}

// Counts the entries of curBalls, including those whose ball is already gone, until
// OnRemoveCurBall sweeps them out.
bool Player::OverBallLimit() {
  // More than the limit, not as many: with exactly 30 live a launch still goes and makes 31.
  if (static_cast<int>(curBalls.size()) <= GameConfig::MaxPlayerBall) return false;
  // Extra balls and splits try this many times a second in a busy match.
  if (uint64_t held = 0; ballLimitLog_.Allow(world().time(), held)) {
    if (held == 0) {
      world().log().Warn("ball count over max");
    } else {
      world().log().Warn("ball count over max ({} more held back)", held);
    }
  }
  return true;
}

// Takes an instance from the pool, sets it up, spawns it and records it. Energy is charged at the
// very end, so a return on the way costs the player nothing.
void Player::LaunchOnServer(engine::Vec3 dir, engine::Vec3 pos, int32_t playerIndex, int32_t type, int32_t cost) {
  GameManager* gm = GameManager::Instance();
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  if (!ValidPlayerIndex(playerIndex)) return;
  const engine::Template* tmpl = gm ? gm->GetBall(type) : nullptr;
  if (pool == nullptr || tmpl == nullptr) return;
  net::NetworkObject* object = pool->GetNetworkObject(*tmpl, pos, 0.0f);
  if (object == nullptr) return;
  BallBase* ball = object->gameObject().GetComponent<BallBase>();
  if (ball == nullptr) return;
  // Init comes before Spawn so that the ball already has its direction, player index and type when
  // it goes out to the clients.
  ball->Init(dir, pos, playerIndex, type);
  object->Spawn();
  // The reference notes the pool's current lease of this instance, so it must be made after the
  // instance was handed out.
  curBalls.emplace_back(*ball);
  ballCount.SetValue(static_cast<uint8_t>(std::min<size_t>(curBalls.size(), UINT8_MAX)));
  energy.SetValue(energy.Value() - cost);
}

// Drops the given ball together with every entry that no longer resolves, so the count sent out
// afterwards is of live balls.
void Player::OnRemoveCurBall(BallBase* ball) {
  std::erase_if(curBalls, [ball](const PooledRef<BallBase>& ref) {
    const BallBase* live = ref.Get();
    return live == ball || live == nullptr;
  });
  if (IsServer()) ballCount.SetValue(static_cast<uint8_t>(curBalls.size()));
}

// ---------------------------------------------------------------- buffs and hits

void Player::GetItem(Item& item) {
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr || gm->BattleMap == nullptr) return;
  // The buff depends on the map giving the item up: when RemoveMapItem answers false, the player
  // gets nothing.
  if (gm->BattleMap->RemoveMapItem(item)) GetBuff(item.GetItemType());
}

// The known types return from inside the switch, so reaching the end means a value outside the
// enum.
void Player::GetBuff(ItemType type) {
  switch (type) {
    case ItemType::SpeedUp:
      world().log().Info("加速");
      SpeedUp();
      OnGetBuffClientRpc(std::string("加速"));
      return;
    case ItemType::Split:
      world().log().Info("Split");
      Split();
      OnGetBuffClientRpc(std::string("分裂"));
      return;
    case ItemType::ExtraBall: {
      world().log().Info("ExtraBall");
      OnGetBuffClientRpc(std::string("额外球"));
      engine::Random& random = world().random();
      // Each random value is mapped from 0..1 to -1..1: 0.75 and 0.5 give (0.5, 0), which SendBall
      // stretches to length 1. The ball limit still applies: with 28 entries three balls go out,
      // making 31, and the other five are refused.
      for (int i = 0; i < 8; ++i) {
        const float r1 = random.Value();
        const float r2 = random.Value();
        SendBallFromPlayer({(r1 - 0.5f) * 2.0f, (r2 - 0.5f) * 2.0f, 0.0f}, true);
      }
      return;
    }
  }
  // Reached from contact callbacks: report, never throw across the tick.
  world().log().Error("argument out of range: type ({})", static_cast<int>(type));
}

// Works on a copy of the list, so a change to curBalls while a ball speeds up cannot upset the
// loop.
void Player::SpeedUp() {
  for (BallBase* ball : std::vector<BallBase*>(curBalls.begin(), curBalls.end())) {
    if (ball != nullptr) ball->SpeedUp();
  }
}

// The balls are collected first because SendBall appends to curBalls on the server: looping over
// the list itself would invalidate the iteration, and the new balls would be split as well.
void Player::Split() {
  std::vector<BallBase*> snapshot;
  for (BallBase* ball : curBalls) {
    if (ball != nullptr && !ball->gameObject().IsDestroyed()) snapshot.push_back(ball);
  }
  for (BallBase* ball : snapshot) {
    const engine::Vec3 pos = ball->gameObject().position();
    const engine::Vec2 vel = ball->Velocity.Value();
    world().log().Info("Split pos {} vel {}", engine::ToString(pos), engine::ToString(vel));
    // The new ball leaves from the same spot at 30 degrees to the old one, which keeps its course.
    // SendBall normalises the vector, so the direction is inherited but not the speed.
    const engine::Vec2 v = Rotate(vel, 30.0f);
    SendBall({v.x, v.y, 0.0f}, pos, true);
  }
}

// Sends a hit player back to its beginning: no energy, no balls, no captured cells, and the base
// at its start position. An unusable index returns before anything has been changed.
void Player::OnHit() {
  const int index = playerId.Value();
  if (!ValidPlayerIndex(index)) return;
  energy.SetValue(0);
  const engine::Vec3 sp = Config::Get().PlayerStartPos[static_cast<size_t>(index)];
  for (BallBase* ball : curBalls) {
    if (ball != nullptr) world().Destroy(&ball->gameObject());
  }
  curBalls.clear();
  GameManager* gm = GameManager::Instance();
  if (gm != nullptr && gm->BattleMap != nullptr) {
    // The old cells are cleared before the start block is taken, so that the new block is not
    // among what is cleared.
    gm->BattleMap->ClearPlayerBrick(index);
    gm->BattleMap->AddPlayerBase(sp, index);
  }
  // Moves the base itself, now that its block is in place: it updates BasePos, refills the move
  // allowance and makes the owner's object jump.
  MoveBase(sp);
}

// The order of the ids is the ranking; the receiving side reads its rank from its place in this
// list.
void Player::GameEnd(const std::vector<uint64_t>& result) { OnGameEndClientRpc(result); }

}  // namespace skiprock::game
