#pragma once
// One participant of a match: its base on the grid, its player index, its energy, its live balls,
// launching, buffs, being hit and the end-of-match broadcast.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/net/pooled_ref.h"
#include "game/player/move_allowance.h"
#include "game/rules/enums.h"
#include "platform/engine/log_throttle.h"
#include "platform/engine/math.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_variable.h"
#include "platform/netcode/rpc.h"

namespace skiprock::physics {
class Rigidbody;
}

namespace skiprock::game {

class BallBase;
class Item;

class Player : public net::NetworkBehaviour {
 public:
  static constexpr int32_t kStartEnergy = 40;
  static constexpr int32_t kEnergyCap = 100;

  // --- scene-supplied (the player template) ---
  engine::GameObject* startPos = nullptr;
  engine::GameObject* energyRoot = nullptr;
  engine::GameObject* aimLine = nullptr;

  // --- state ---
  std::vector<engine::GameObject*> _energyBalls;
  net::NetworkVariable<int32_t> energy{this, kStartEnergy};
  net::NetworkVariable<engine::Vec3> BasePos{this, engine::Vec3{}};
  net::NetworkVariable<int32_t> playerId{this, -1};
  net::NetworkVariable<uint8_t> ballCount{this, 0};
  /// A bot the server runs to fill a seat (set by the server when the player spawns).
  net::NetworkVariable<bool> isBot{this, false};
  /// The name the player chose (checked by the server), empty for none: shown instead of "玩家N".
  net::NetworkVariable<std::string> displayName{this, std::string{}};
  float _timer = 0.0f;
  physics::Rigidbody* body = nullptr;
  /// The live balls in launch order (server only). Balls come from the pool: a reference resolves
  /// to null once its ball is gone or stands for another launch.
  std::vector<PooledRef<BallBase>> curBalls;
  bool waitToSetBaseBrick = false;

  int32_t PlayerId() const { return playerId.Value(); }
  int32_t BallCount() const { return ballCount.Value(); }
  bool IsBot() const { return isBot.Value(); }

  // --- base placement and movement ---
  void AddPlayerBrick();
  void OnPlayerIdValueChanged(int32_t oldValue, int32_t newValue);
  void MoveBaseDir(engine::Vec3 dir);
  void MoveBase(engine::Vec3 pos);
  void UpdateEnergy();
  void UpdateAimLine(bool show, engine::Vec2 dir);

  // --- launching, buffs, hits, the match end ---
  void SendBallFromPlayer(engine::Vec3 dir, bool free);
  void SendBall(engine::Vec3 dir, engine::Vec3 pos, bool free);
  void OnRemoveCurBall(BallBase* ball);
  void GetItem(Item& item);
  void GetBuff(ItemType type);
  void SpeedUp();
  void Split();
  void OnHit();
  void GameEnd(const std::vector<uint64_t>& result);

  // --- remote calls ---
  net::ServerRpc<engine::Vec3, engine::Vec3, int32_t, int32_t> SubmitLaunchBallRequestServerRpc;
  net::ServerRpc<engine::Vec3> SubmitMoveBaseRequestServerRpc;
  net::ClientRpc<engine::Vec3> OnMoveBaseClientRpc;
  net::ClientRpc<std::optional<std::string>> OnGetBuffClientRpc;
  net::ClientRpc<std::optional<std::vector<uint64_t>>> OnGameEndClientRpc;

  Player();

  // --- engine and network hooks ---
  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void Update(float dt) override;
  void LateUpdate(float dt) override;
  void FixedUpdate(float dt) override;
  void OnDestroy() override;

 private:
  void PlaceWithIndex();
  /// Body of SubmitMoveBaseRequestServerRpc: the server takes a client's move only when an honest
  /// client could have made it.
  void OnMoveRequest(engine::Vec3 pos);
  /// A refused move: say so (rate-limited) and put the owner back where the server has its base.
  void RefuseMove(engine::Vec3 pos, const char* reason);
  /// True when one more ball would go past the limit; says so, rate-limited.
  bool OverBallLimit();
  void LaunchOnServer(engine::Vec3 dir, engine::Vec3 pos, int32_t playerIndex, int32_t type, int32_t cost);

  bool playerIdListening_ = false;
  /// Another player's base: its positions as they arrive go to the window's motion history.
  net::EventToken basePosSub_ = 0;
  bool registered_ = false;
  engine::GameObject* cameraCache_ = nullptr;
  MoveAllowance moveAllowance_;
  engine::LogThrottle ballLimitLog_;
  engine::LogThrottle refusedMoveLog_;
  /// Corrections go to every client, so a flood of bad moves must not become a flood of them.
  engine::LogThrottle correction_{0.25f};
};

}  // namespace skiprock::game
