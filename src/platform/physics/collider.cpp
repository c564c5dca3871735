/*
 * Gives a collision shape one of two homes: a cell of the world's grid, or a Box2D fixture on the
 * nearest body above it, with the shared static body as the fallback. Attach tries the grid first
 * and then builds the fixture; Detach undoes whichever was done. Changes of enabled state,
 * transform and grid choice go through these two calls, because offset, angle and size are fixed
 * into the shape when it attaches. A layer change is passed on in place.
 */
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

// Enabling under an inactive object only records the flag; OnEnable reads it and attaches later.
void Collider::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (!enabled_) {
    Detach();
  } else if (gameObject().activeInHierarchy() && !gameObject().IsDestroyed()) {
    Attach();
  }
}

void Collider::SetGridCell(bool gridCell) {
  if (gridCell == gridCell_) return;
  gridCell_ = gridCell;
  if (fixture_ != nullptr || onGrid_) {
    Detach();
    Attach();
  }
}

void Collider::OnEnable() {
  if (enabled_) Attach();
}

void Collider::OnDisable() { Detach(); }

void Collider::OnLayerChanged() {
  if (onGrid_) {
    physics().grid().SetLayer(*this, gridX_, gridY_, gameObject().layer());
  } else if (fixture_ != nullptr) {
    physics().Refilter(*this);
    if (inCellContacts_) physics().cellContacts().SetLayer(*this, gameObject().layer());
  }
}

void Collider::OnTransformChanged() {
  if (onGrid_) {
    Detach();
    Attach();
    return;
  }
  // Shapes on the shared static body (or offset from their body) are baked at attach time.
  if (fixture_ == nullptr) return;
  // A shape on the body's own object moves with the body, so its offset stays right. One on a
  // child object, or on the static body where body_ is null, must be rebuilt.
  if (body_ != nullptr && &body_->gameObject() == &gameObject()) return;
  Detach();
  Attach();
}

bool Collider::AttachToGrid(PhysicsWorld& p) {
  if (!gridCell_ || isTrigger || shape_ != ShapeType::Box || size_.x != 1.0f || size_.y != 1.0f) return false;
  if (gameObject().rotation() != 0.0f || gameObject().GetComponentInParent<Rigidbody>() != nullptr) return false;
  const engine::Vec3 at = gameObject().position();
  const float x = std::round(at.x), y = std::round(at.y);
  // The comparison is exact: 3.0 qualifies, 3.001 goes to Box2D. The 1e6 limit keeps the casts to
  // int in range.
  if (x != at.x || y != at.y || std::fabs(x) > 1e6f || std::fabs(y) > 1e6f) return false;
  // An occupied cell refuses a second box, which Attach then turns into an ordinary fixture.
  if (!p.grid().Add(*this, static_cast<int>(x), static_cast<int>(y), gameObject().layer())) return false;
  onGrid_ = true;
  gridX_ = static_cast<int>(x);
  gridY_ = static_cast<int>(y);
  return true;
}

void Collider::Attach() {
  if (fixture_ != nullptr || onGrid_) return;
  PhysicsWorld& p = physics();
  if (AttachToGrid(p)) return;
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
    // Undoes the body's rotation. With the body at (2, 0) turned 90 degrees and the object at (2,
    // 1), the difference (0, 1) becomes the local offset (1, 0).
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
  // Box2D's default threshold swallows the bounce of slow impacts; zero lets them rebound too.
  def.restitutionThreshold = 0.0f;
  def.density = density;
  const int layer = gameObject().layer();
  def.filter.categoryBits = p.layers().CategoryBits(layer);
  def.filter.maskBits = p.layers().MaskBits(layer);
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  fixture_ = body->CreateFixture(&def);
  p.AddFixture(*this);
  if (shape_ == ShapeType::Circle && rb != nullptr && rb->type() == BodyType::Dynamic) {
    p.cellContacts().Add(*this, *body, b2Vec2(offset.x, offset.y), radius_, isTrigger);
  }
}

void Collider::Detach() {
  if (onGrid_) {
    physics().grid().Remove(*this, gridX_, gridY_);
    onGrid_ = false;
    return;
  }
  if (fixture_ == nullptr) return;
  PhysicsWorld& p = physics();
  // Both registrations are dropped while fixture_ still points to a live fixture; it is destroyed
  // only after that.
  p.cellContacts().Remove(*this);
  p.RemoveFixture(*this);
  fixture_->GetBody()->DestroyFixture(fixture_);
  fixture_ = nullptr;
  body_ = nullptr;
}

}  // namespace skiprock::physics
