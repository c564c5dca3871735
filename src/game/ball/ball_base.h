#pragma once
// A launched ball: flies under the physics, rebounds, captures bricks (type 0), loses a hit point
// at every contact, takes items, and ends; types 3 and 4 act once more at their end.
#include <cstdint>

#include "platform/engine/math.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_variable.h"
#include "platform/netcode/rpc.h"

namespace skiprock::engine {
class SpriteRenderer;
class TextLabel;
struct Template;
}  // namespace skiprock::engine
namespace skiprock::physics {
class Rigidbody;
}

namespace skiprock::game {

class Item;

class BallBase : public net::NetworkBehaviour {
 public:
  /// Launch position.
  net::NetworkVariable<engine::Vec3> Position{this, engine::Vec3{}};
  /// World units per second.
  net::NetworkVariable<engine::Vec2> Velocity{this, engine::Vec2{}};
  net::NetworkVariable<int32_t> PlayerIndex{this, 0};
  net::NetworkVariable<int32_t> hp{this, 5};
  net::NetworkVariable<int32_t> ballType{this, 0};

  physics::Rigidbody* body = nullptr;             ///< taken at creation
  engine::SpriteRenderer* sprite = nullptr;       ///< taken at creation
  engine::TextLabel* text = nullptr;              ///< set in the template
  const engine::Template* endEffectGo = nullptr;  ///< set in the template; may be absent
  /// Base speed, world units per second.
  int32_t speed = 20;

  void Init(engine::Vec3 direction, engine::Vec3 position, int32_t p, int32_t type);
  void SpeedUp();
  void SetPlayer(int32_t p);
  void OnHit(engine::GameObject& other);
  bool LoseHp();
  void HitMapItem(Item& item);
  engine::Vec3 AdjustVector(engine::Vec3 v) const { return v; }

  net::ClientRpc<engine::Vec3, engine::Vec2> OnHitClientRpc;
  net::ClientRpc<> OnBallEndClientRpc;

  BallBase();

  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;
  void OnContactBegin(const engine::Contact& contact) override;
  void OnTriggerBegin(const engine::Contact& contact) override;
  /// On the server, a ball that has left the field ends: outside the walls nothing would ever stop it.
  void FixedUpdate(float dt) override;

 protected:
  /// The creation step shared with the flying ball: body and sprite of the ball's own object.
  void TakeParts();

 private:
  /// Body of OnHitClientRpc: a client that is not the server takes the server's contact result.
  void ApplyContactCorrection(engine::Vec3 position, engine::Vec2 velocity);
  /// Body of OnBallEndClientRpc: the end effect at the ball's position, faded out, then removed.
  void ShowEndEffect();
  void ShowHp(int32_t value);
  /// The physics layer of player `p`, or -1 (with a warning) for an index outside the table.
  int PlayerLayer(int32_t p) const;
  void UnsubscribeAll();

  net::EventToken velocitySub_ = 0, positionSub_ = 0, playerIndexSub_ = 0, ballTypeSub_ = 0, hpSub_ = 0;
};

/// The pulsing ball: every FlyEffectInter seconds its child FlyGo flashes and, while on, takes a hit
/// point from every other player's ball that begins to overlap it; it ends when it leaves its bounds.
class BallFly : public BallBase {
 public:
  static constexpr float kBoundX = 15.0f;
  static constexpr float kBoundY = 20.0f;

  engine::GameObject* FlyGo = nullptr;                ///< set in the template
  engine::SpriteRenderer* ExplosionSprite = nullptr;  ///< taken from FlyGo at creation
  int32_t FlyEffectInter = 1;
  float _timer = 0.5f;

  void Awake() override;
  void Update(float dt) override;
  void CheckOutMap();

 private:
  /// Switches the pulse on, flashes it red and fades it out over half a second, then switches it off.
  void Pulse();
};

}  // namespace skiprock::game
