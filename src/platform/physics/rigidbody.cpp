/*
 * Ties a scene object to a Box2D body that is created the first time something needs it. Placement
 * flows both ways: changes made by code are pushed to the body, while changes written by the
 * physics step are recognised by syncing_ and not pushed back.
 */
#include "platform/physics/rigidbody.h"

#include <numbers>

#include "platform/physics/physics_world.h"

namespace skiprock::physics {

namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;

b2BodyType ToBox2d(BodyType t) {
  switch (t) {
    case BodyType::Static: return b2_staticBody;
    case BodyType::Kinematic: return b2_kinematicBody;
    case BodyType::Dynamic: return b2_dynamicBody;
  }
  return b2_dynamicBody;
}
}  // namespace

PhysicsWorld& Rigidbody::physics() { return PhysicsWorld::Of(world()); }

// The public settings are read only here, so changing them later does not affect an existing body.
// Gravity and damping are zero, leaving the velocity to contacts and code.
b2Body* Rigidbody::body() {
  if (body_ != nullptr) return body_;
  const engine::Vec3 p = gameObject().position();
  b2BodyDef def;
  def.type = ToBox2d(type_);
  def.position.Set(p.x, p.y);
  def.angle = gameObject().rotation() * kDegToRad;
  def.fixedRotation = fixedRotation;
  def.bullet = bullet;
  def.gravityScale = 0.0f;
  def.linearDamping = 0.0f;
  def.angularDamping = 0.0f;
  def.enabled = gameObject().activeInHierarchy() && physics().simulating();
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  body_ = physics().box2d().CreateBody(&def);
  flightShapes_.stale = true;
  physics().AddBody(*this);
  return body_;
}

engine::Vec2 Rigidbody::velocity() {
  const b2Vec2 v = body()->GetLinearVelocity();
  return {v.x, v.y};
}

void Rigidbody::SetVelocity(engine::Vec2 v) {
  if (!v.IsFinite()) return;  // a non-finite velocity would poison the whole Box2D world
  body()->SetLinearVelocity(b2Vec2(v.x, v.y));
}

void Rigidbody::WakeUp() { body()->SetAwake(true); }
void Rigidbody::Sleep() { body()->SetAwake(false); }
bool Rigidbody::IsAwake() { return body()->IsAwake(); }

// A non-finite position leaves the body where it was.
void Rigidbody::SyncBodyToObject() {
  const engine::Vec3 p = gameObject().position();
  if (p.IsFinite()) body()->SetTransform(b2Vec2(p.x, p.y), gameObject().rotation() * kDegToRad);
}

// Placing comes first, so the body is never enabled at an outdated position.
void Rigidbody::OnEnable() {
  SyncBodyToObject();
  body()->SetEnabled(physics().simulating());
}

void Rigidbody::OnDisable() {
  // A body left parked would still be copied to its object after each step, even though it is
  // disabled.
  parked_ = false;
  if (body_ != nullptr) body_->SetEnabled(false);
}

void Rigidbody::OnDestroy() {
  if (body_ == nullptr) return;
  PhysicsWorld& p = physics();
  // Unlisting comes before destruction, so the world's list never holds a rigidbody whose body is
  // gone.
  p.RemoveBody(*this);
  p.box2d().DestroyBody(body_);
  body_ = nullptr;
}

void Rigidbody::OnTransformChanged() {
  if (syncing_ || body_ == nullptr) return;
  const engine::Vec3 p = gameObject().position();
  if (!p.IsFinite()) return;
  body_->SetTransform(b2Vec2(p.x, p.y), gameObject().rotation() * kDegToRad);
  // Free flight keeps its own reading of where static shapes are, so it must be told.
  if (type_ == BodyType::Static) physics().NoteStaticsMoved();
}

}  // namespace skiprock::physics
