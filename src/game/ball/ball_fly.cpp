/*
 * Runs a ball that pulses while it flies: each update checks a timer, which switches the child
 * object on, and a fade callback switches it off again. A bounds test closes every update.
 */
#include <cmath>

#include "game/ball/ball_base.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::game {

namespace {
constexpr float kPulseSeconds = 0.5f;
}  // namespace

void BallFly::Awake() {
  TakeParts();
  ExplosionSprite = FlyGo != nullptr ? FlyGo->GetComponent<engine::SpriteRenderer>() : nullptr;
}

void BallFly::Update(float dt) {
  // The timer carries over between flights of a pooled object: it is never reset at spawn.
  if (_timer > static_cast<float>(FlyEffectInter)) {
    _timer = 0.0f;
    Pulse();
  }
  _timer += dt;
  CheckOutMap();
}

void BallFly::Pulse() {
  if (FlyGo == nullptr || ExplosionSprite == nullptr) return;
  FlyGo->SetActive(true);
  ExplosionSprite->color = engine::Color::Red();
  engine::World& w = world();
  // The callback keeps the id, not the pointer, because the child may be gone when the fade ends.
  const engine::ObjectId pulse = FlyGo->id();
  w.tweens().FadeAlpha(*ExplosionSprite, 0.0f, kPulseSeconds, [&w, pulse] {
    if (engine::GameObject* go = w.Get(pulse)) go->SetActive(false);
  });
}

void BallFly::CheckOutMap() {
  const engine::Vec3 p = gameObject().position();
  if (std::fabs(p.x) <= kBoundX && std::fabs(p.y) <= kBoundY) return;
  // The server removes the ball; a client only hides its copy.
  if (IsServer()) {
    world().Destroy(&gameObject());
  } else {
    gameObject().SetActive(false);
  }
}

}  // namespace skiprock::game
