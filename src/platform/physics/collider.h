#pragma once
// A collision shape on a scene object. It attaches to the nearest body on its object or an
// ancestor; an object with no body (a brick, a wall, an item) shares one static body of the world.
// The shape's layer filter follows its own object's physics layer.
//
// A unit box may instead sit on the physics world's cell grid (gridCell): out of Box2D's tree, it
// meets only circles on dynamic bodies (balls and the trigger rings they carry), through the
// grid's own contact step, which is all that a field of square bricks needs.
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/physics/material.h"

class b2Fixture;

namespace skiprock::physics {

class PhysicsWorld;
class Rigidbody;

enum class ShapeType { Circle, Box };

class Collider : public engine::Component {
 public:
  ShapeType shape() const { return shape_; }
  float radius() const { return radius_; }
  engine::Vec2 size() const { return size_; }

  /// A trigger reports overlaps and never pushes anything.
  bool isTrigger = false;
  PhysicsMaterial material = PhysicsMaterial::Rebound();
  float density = 1.0f;
  /// Puts this shape on the cell grid when it fits one: a solid 1 x 1 box, unrotated, centred on a
  /// whole-number position, on an object without a body. Otherwise it stays an ordinary shape.
  /// An attached shape moves over at once; the choice holds through later re-attachments.
  void SetGridCell(bool gridCell);
  bool gridCell() const { return gridCell_; }

  /// A disabled shape takes no part in the simulation; it keeps its settings.
  void SetEnabled(bool enabled);
  bool enabled() const { return enabled_; }
  /// The body the shape is attached to; null while it has no fixture or sits on the shared static body.
  Rigidbody* attachedBody() const { return body_; }
  bool HasFixture() const { return fixture_ != nullptr; }
  /// Whether the shape lives on the cell grid rather than in Box2D.
  bool OnGrid() const { return onGrid_; }

  void OnEnable() override;
  void OnDisable() override;
  void OnTransformChanged() override;
  void OnLayerChanged() override;

 protected:
  Collider(ShapeType shape, float radius, engine::Vec2 size) : shape_(shape), radius_(radius), size_(size) {}

 private:
  friend class PhysicsWorld;
  void Attach();
  void Detach();
  /// Puts the shape on the grid when it qualifies; false leaves it to Box2D.
  bool AttachToGrid(PhysicsWorld& p);
  PhysicsWorld& physics();

  ShapeType shape_;
  float radius_;
  engine::Vec2 size_;
  bool enabled_ = true;
  b2Fixture* fixture_ = nullptr;
  Rigidbody* body_ = nullptr;
  size_t slot_ = 0;  // index in the physics world's fixture list
  friend class FreeFlight;
  friend class CellContacts;
  bool inCellContacts_ = false;
  bool gridCell_ = false;
  bool onGrid_ = false;
  int gridX_ = 0, gridY_ = 0;
};

class CircleCollider : public Collider {
 public:
  explicit CircleCollider(float radius) : Collider(ShapeType::Circle, radius, {2 * radius, 2 * radius}) {}
};

class BoxCollider : public Collider {
 public:
  explicit BoxCollider(engine::Vec2 size) : Collider(ShapeType::Box, 0.0f, size) {}
};

}  // namespace skiprock::physics
