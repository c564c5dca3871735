#pragma once
// A physics body on a scene object. Colliders on the object or its children attach to it.
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/physics/free_flight.h"

class b2Body;

namespace skiprock::physics {

class PhysicsWorld;

enum class BodyType { Static, Kinematic, Dynamic };

class Rigidbody : public engine::Component {
 public:
  explicit Rigidbody(BodyType type = BodyType::Dynamic) : type_(type) {}

  BodyType type() const { return type_; }
  /// Settings read when the body is made (before the object's first activation).
  bool fixedRotation = true;
  /// Continuous collision against other moving bodies too (fast small balls).
  bool bullet = false;

  engine::Vec2 velocity();
  void SetVelocity(engine::Vec2 v);
  void WakeUp();
  void Sleep();
  bool IsAwake();

  /// The Box2D body, made on first use.
  b2Body* body();
  /// Flying free of Box2D this tick: its Box2D body is off and the cell contacts move it.
  bool parked() const { return parked_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
  void OnTransformChanged() override;

 private:
  friend class PhysicsWorld;
  friend class FreeFlight;
  PhysicsWorld& physics();
  /// Places the body where its object is.
  void SyncBodyToObject();
  BodyType type_;
  b2Body* body_ = nullptr;
  bool syncing_ = false;  // set while physics writes the object's placement
  bool parked_ = false;
  FreeFlight::BodyShapes flightShapes_;  // made stale by the physics world when a shape changes
};

}  // namespace skiprock::physics
