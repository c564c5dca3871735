#include "platform/physics/collider.h"

#include <cmath>
#include <numbers>

#include "platform/engine/game_object.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics {

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

engine::Vec2 RotateBy(engine::Vec2 v, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

PhysicsWorld& Collider::physics() { return PhysicsWorld::Of(world()); }

void Collider::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled_) {
    Detach();
  } else if (gameObject().activeInHierarchy() && !gameObject().IsDestroyed()) {
    Attach();
  }
}

void Collider::OnEnable() {
  if (enabled_) Attach();
}

void Collider::OnDisable() { Detach(); }

void Collider::OnLayerChanged() {
  if (fixture_ != nullptr) physics().Refilter(*this);
}

void Collider::OnTransformChanged() {
  // Shapes on the shared static body (or offset from their body) are baked at attach time.
  if (fixture_ == nullptr) return;
  if (body_ != nullptr && &body_->gameObject() == &gameObject()) return;
  Detach();
  Attach();
}

void Collider::Attach() {
  if (fixture_ != nullptr) return;
  PhysicsWorld& p = physics();
  Rigidbody* rb = gameObject().GetComponentInParent<Rigidbody>();
  b2Body* body = rb != nullptr ? rb->body() : p.sharedStaticBody();
  body_ = rb;

  // The shape sits where its object is, relative to the body's frame.
  const engine::Vec3 objPos = gameObject().position();
  engine::Vec2 offset{objPos.x, objPos.y};
  float angle = gameObject().rotation() * kDegToRad;
  if (rb != nullptr) {
    const engine::Vec3 bodyPos = rb->gameObject().position();
    const float bodyAngle = rb->gameObject().rotation() * kDegToRad;
    offset = RotateBy(engine::Vec2{objPos.x - bodyPos.x, objPos.y - bodyPos.y}, -bodyAngle);
    angle -= bodyAngle;
  }

  b2CircleShape circle;
  b2PolygonShape box;
  b2FixtureDef def;
  if (shape_ == ShapeType::Circle) {
    circle.m_p.Set(offset.x, offset.y);
    circle.m_radius = radius_;
    def.shape = &circle;
  } else {
    box.SetAsBox(size_.x * 0.5f, size_.y * 0.5f, b2Vec2(offset.x, offset.y), angle);
    def.shape = &box;
  }
  def.isSensor = isTrigger;
  def.friction = material.friction;
  def.restitution = material.restitution;
  def.restitutionThreshold = 0.0f;
  def.density = density;
  const int layer = gameObject().layer();
  def.filter.categoryBits = p.layers().CategoryBits(layer);
  def.filter.maskBits = p.layers().MaskBits(layer);
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  fixture_ = body->CreateFixture(&def);
  p.AddFixture(*this);
}

void Collider::Detach() {
  if (fixture_ == nullptr) return;
  PhysicsWorld& p = physics();
  p.RemoveFixture(*this);
  fixture_->GetBody()->DestroyFixture(fixture_);
  fixture_ = nullptr;
  body_ = nullptr;
}

}  // namespace skiprock::physics
