#include "game/ball/ball_base.h"

#include <string>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/map/item.h"
#include "game/match/game_manager.h"
#include "game/net/rpc_ids.h"
#include "game/player/player.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/rules/enums.h"
#include "game/rules/game_config.h"
#include "game/rules/layer.h"
#include "game/scene/game_layers.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::game {

namespace {

constexpr int32_t kHeavyType = static_cast<int32_t>(BallType::Heavy);
constexpr int32_t kExplodingType = 3;
constexpr int32_t kBaseMoverType = 4;
constexpr float kExplosionDistance = 3.0f;
constexpr float kEndEffectSeconds = 0.5f;

bool ValidPlayerIndex(int32_t p) { return p >= 0 && p < GameConfig::MaxPlayer; }

bool ValidBallType(int32_t type) { return type >= 0 && type < static_cast<int32_t>(Config::Get().BallConfigs.size()); }

int BallPassLayer() { return physics::LayerTable::Default().Index(kBallPassLayer); }
int ExplosionLayer() { return physics::LayerTable::Default().Index(kExplosionLayer); }

/// The owner of a ball, looked up in the match manager's registry; null when it has gone.
Player* FindOwner(int32_t playerIndex) {
  GameManager* gm = GameManager::Instance();
  return gm != nullptr ? gm->GetPlayerFromId(playerIndex) : nullptr;
}

}  // namespace

BallBase::BallBase()
    : OnHitClientRpc(
          this, RpcId::OnHitClientRpc,
          [this](engine::Vec3 position, engine::Vec2 velocity) { ApplyContactCorrection(position, velocity); }),
      OnBallEndClientRpc(this, RpcId::OnBallEndClientRpc, [this] { ShowEndEffect(); }) {}

// ---------------------------------------------------------------- creation and launch

void BallBase::TakeParts() {
  body = gameObject().GetComponent<physics::Rigidbody>();
  sprite = gameObject().GetComponent<engine::SpriteRenderer>();
}

void BallBase::Awake() { TakeParts(); }

void BallBase::Init(engine::Vec3 direction, engine::Vec3 position, int32_t p, int32_t type) {
  if (!ValidBallType(type) || !ValidPlayerIndex(p)) {
    world().log().Error("ball Init refused: type {} player {}", type, p);
    return;
  }
  const BallConfig& row = Config::Get().BallConfigs[static_cast<size_t>(type)];
  speed = row.Speed;
  hp.SetValue(row.Hp);

  const engine::Vec2 velocity = engine::Vec2{direction.x, direction.y} * static_cast<float>(speed);
  if (body != nullptr) body->SetVelocity(velocity);
  if (IsServer()) {
    Velocity.SetValue(velocity);
    Position.SetValue(position);
    PlayerIndex.SetValue(p);
    ballType.SetValue(type);
  }

  gameObject().SetLayer(type == kHeavyType ? BallPassLayer() : Layer::Get().pLayers[static_cast<size_t>(p)]);
  ShowHp(hp.Value());
  if (sprite != nullptr) sprite->sprite = ResManager::Instance().GetPlayerSprite(SpriteType::Ball, p);
  gameObject().SetPosition(position);
}

void BallBase::SetPlayer(int32_t p) {
  const int layer = PlayerLayer(p);
  if (layer < 0) return;
  gameObject().SetLayer(layer);
  if (sprite != nullptr) sprite->sprite = ResManager::Instance().GetPlayerSprite(SpriteType::Ball, p);
  if (GameManager* gm = GameManager::Instance()) gm->CheckBallPlayer(p);
}

int BallBase::PlayerLayer(int32_t p) const {
  if (!ValidPlayerIndex(p)) {
    world().log().Warn("ball of unknown player index {}", p);
    return -1;
  }
  return Layer::Get().pLayers[static_cast<size_t>(p)];
}

void BallBase::ShowHp(int32_t value) {
  if (text != nullptr) text->text = std::to_string(value);
}

// ---------------------------------------------------------------- network spawn and despawn

void BallBase::OnNetworkSpawn() {
  if (body != nullptr) body->WakeUp();
  if (IsServer()) {
    if (body != nullptr) body->SetVelocity(Velocity.Value());
    gameObject().SetPosition(Position.Value());
    if (const int layer = PlayerLayer(PlayerIndex.Value()); layer >= 0) {
      if (sprite != nullptr)
        sprite->sprite = ResManager::Instance().GetPlayerSprite(SpriteType::Ball, PlayerIndex.Value());
      gameObject().SetLayer(layer);
    }
    // A host's own ball shows up here, not through a client copy: let its auto-fire go on.
    if (GameManager* gm = GameManager::Instance()) gm->CheckBallPlayer(PlayerIndex.Value());
  } else {
    UnsubscribeAll();  // a pooled copy that comes back starts clean
    velocitySub_ = Velocity.OnValueChanged.Subscribe([this](const engine::Vec2&, const engine::Vec2& now) {
      if (body != nullptr) body->SetVelocity(now);
    });
    positionSub_ = Position.OnValueChanged.Subscribe(
        [this](const engine::Vec3&, const engine::Vec3& now) { gameObject().SetPosition(now); });
    SetPlayer(PlayerIndex.Value());
    playerIndexSub_ =
        PlayerIndex.OnValueChanged.Subscribe([this](const int32_t&, const int32_t& now) { SetPlayer(now); });
    ballTypeSub_ = ballType.OnValueChanged.Subscribe([this](const int32_t&, const int32_t& now) {
      if (now == kHeavyType) gameObject().SetLayer(BallPassLayer());
    });
    hpSub_ = hp.OnValueChanged.Subscribe([this](const int32_t&, const int32_t& now) { ShowHp(now); });
    // Ball objects carry no continuous position sync, so the copy starts moving with the launch
    // velocity from the place the spawn put it; contact corrections keep it on the server's track.
    if (body != nullptr) body->SetVelocity(Velocity.Value());
  }
  if (ballType.Value() == kHeavyType) gameObject().SetLayer(BallPassLayer());
  ShowHp(hp.Value());
}

void BallBase::OnNetworkDespawn() {
  if (IsServer()) {
    if (Player* owner = FindOwner(PlayerIndex.Value())) owner->OnRemoveCurBall(this);
  }
  UnsubscribeAll();
  if (sprite != nullptr) sprite->sprite.clear();
  if (text != nullptr) text->text.clear();
  // A ball that is being destroyed takes its body with it; only a copy going back to the pool sleeps.
  if (body != nullptr && !gameObject().IsDestroyed()) body->Sleep();
}

void BallBase::UnsubscribeAll() {
  if (velocitySub_ != 0) Velocity.OnValueChanged.Unsubscribe(velocitySub_);
  if (positionSub_ != 0) Position.OnValueChanged.Unsubscribe(positionSub_);
  if (playerIndexSub_ != 0) PlayerIndex.OnValueChanged.Unsubscribe(playerIndexSub_);
  if (ballTypeSub_ != 0) ballType.OnValueChanged.Unsubscribe(ballTypeSub_);
  if (hpSub_ != 0) hp.OnValueChanged.Unsubscribe(hpSub_);
  velocitySub_ = positionSub_ = playerIndexSub_ = ballTypeSub_ = hpSub_ = 0;
}

// ---------------------------------------------------------------- leaving the field

void BallBase::FixedUpdate(float) {
  if (!IsServer() || !IsSpawned() || gameObject().IsDestroyed()) return;
  GameManager* gm = GameManager::Instance();
  if (gm == nullptr || !gm->fieldArea || gm->fieldArea->Contains(gameObject().position().xy())) return;
  world().Destroy(&gameObject());
}

// ---------------------------------------------------------------- contacts

void BallBase::OnContactBegin(const engine::Contact& contact) {
  // Only the ball's own shape counts, not shapes on its children.
  if (contact.self != nullptr && &contact.self->gameObject() != &gameObject()) return;
  engine::GameObject* other = contact.otherObject;
  if (other == nullptr) return;
  // A brick on the ball's own layer is its player's: it never changes owner.
  if (Brick* brick = other->GetComponent<Brick>(); brick != nullptr &&
                                                   ballType.Value() == static_cast<int32_t>(BallType::Normal) &&
                                                   other->layer() != gameObject().layer()) {
    brick->BrickOnHit(PlayerIndex.Value());
  }
  OnHit(*other);
}

void BallBase::OnHit(engine::GameObject& other) {
  const bool ended = LoseHp();

  if (IsServer() && body != nullptr) {
    engine::Vec2 v = body->velocity();
    const float m = v.Magnitude();
    if (v.x == 0.0f && v.y == 0.0f) {
      const float r1 = world().random().Value();
      const float r2 = world().random().Value();
      v = {r1, r2};
    }
    const engine::Vec2 n = v.Normalized();
    // A sped-up ball (three times its base speed) keeps that speed; anything else returns to base.
    const int32_t s = static_cast<double>(speed) * 1.5 < static_cast<double>(m) ? speed * 3 : speed;
    const engine::Vec2 out = n * static_cast<float>(s);
    body->SetVelocity(out);
    Velocity.SetValue(out);
    OnHitClientRpc(gameObject().position(), out);
  }

  if (!ended) return;
  if (endEffectGo != nullptr && ballType.Value() == kExplodingType) {
    OnBallEndClientRpc();
    if (IsServer()) {
      GameManager* gm = GameManager::Instance();
      if (gm != nullptr && gm->BattleMap != nullptr) {
        gm->BattleMap->OnExplosion(gameObject().position(), kExplosionDistance, PlayerIndex.Value());
      }
    }
  } else if (ballType.Value() == kBaseMoverType && IsServer()) {
    // The struck object's own position (a brick's centre, a wall's origin), not the contact point.
    if (Player* owner = FindOwner(PlayerIndex.Value())) owner->MoveBase(other.position());
  }
}

bool BallBase::LoseHp() {
  if (IsServer()) {
    hp.SetValue(hp.Value() - 1);
    if (hp.Value() <= 0) {
      // Removed at the end of the frame: the rest of this contact still acts on a live ball.
      world().Destroy(&gameObject());
      return true;
    }
    ShowHp(hp.Value());
    return false;
  }
  // The server ends the ball with this contact; hide it until its despawn arrives.
  if (hp.Value() <= 1) {
    gameObject().SetActive(false);
    return true;
  }
  ShowHp(hp.Value());
  return false;
}

void BallBase::OnTriggerBegin(const engine::Contact& contact) {
  if (contact.self != nullptr && &contact.self->gameObject() != &gameObject()) return;
  engine::GameObject* other = contact.otherObject;
  if (other == nullptr) return;

  // Another player's pulse costs one hit point, and nothing else follows.
  if (other->layer() == ExplosionLayer()) {
    engine::GameObject* parent = other->parent();
    const BallBase* source = parent != nullptr ? parent->GetComponent<BallBase>() : nullptr;
    if (source != nullptr && source->PlayerIndex.Value() != PlayerIndex.Value()) LoseHp();
  }

  if (Item* item = other->GetComponent<Item>(); item != nullptr && other->layer() == Layer::Get().pBrick) {
    HitMapItem(*item);
  }
}

void BallBase::HitMapItem(Item& item) {
  engine::GameObject& itemObject = item.gameObject();
  if (itemObject.IsDestroyed()) return;
  // At once, so no other ball of this step takes it as well.
  if (item.collider != nullptr) item.collider->SetEnabled(false);
  if (!IsServer()) {
    itemObject.SetActive(false);
    return;
  }
  if (Player* owner = FindOwner(PlayerIndex.Value())) {
    owner->GetItem(item);
  } else if (GameManager* gm = GameManager::Instance(); gm != nullptr && gm->BattleMap != nullptr) {
    // No buff for a player who has left, but the item is gone and must not count as a special.
    gm->BattleMap->RemoveMapItem(item);
  }
  world().Destroy(&itemObject);
}

// ---------------------------------------------------------------- remote call bodies

void BallBase::ApplyContactCorrection(engine::Vec3 position, engine::Vec2 velocity) {
  if (IsServer()) return;  // a host's ball is the server's own
  gameObject().SetPosition(position);
  if (body != nullptr) body->SetVelocity(velocity);
}

void BallBase::ShowEndEffect() {
  if (endEffectGo == nullptr) return;
  engine::World& w = world();
  engine::GameObject* effect = w.Instantiate(*endEffectGo, gameObject().position());
  engine::SpriteRenderer* picture = effect->GetComponentInChildren<engine::SpriteRenderer>();
  if (picture == nullptr) {
    w.Destroy(effect);
    return;
  }
  const engine::ObjectId id = effect->id();
  w.tweens().FadeAlpha(*picture, 0.0f, kEndEffectSeconds, [&w, id] {
    if (engine::GameObject* done = w.Get(id)) w.Destroy(done);
  });
}

// ---------------------------------------------------------------- speed-up

void BallBase::SpeedUp() {
  if (!IsServer() || body == nullptr) return;
  const engine::Vec2 v = body->velocity().Normalized() * static_cast<float>(speed * 3);
  body->SetVelocity(v);
  Velocity.SetValue(v);
}

}  // namespace skiprock::game
