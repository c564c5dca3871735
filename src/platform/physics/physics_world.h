#pragma once
// The 2D physics of one world, on Box2D: a world service that steps in the fixed tick and hands
// contact-begin and trigger-begin events to components after the step, never inside it, so
// handlers may change layers and velocities and create or destroy objects.
//
// Shapes on the cell grid (see Collider::SetGridCell) stay out of Box2D: before Box2D's step the
// cell contacts rebound the balls off them along their path; their begin events go with Box2D's.
#include <box2d/box2d.h>

#include <memory>
#include <vector>

#include "platform/engine/world.h"
#include "platform/engine/world_system.h"
#include "platform/physics/cell_contacts.h"
#include "platform/physics/cell_grid.h"
#include "platform/physics/free_flight.h"
#include "platform/physics/layers.h"

namespace skiprock::physics {

class Collider;
class Rigidbody;

class PhysicsWorld : public engine::WorldSystem {
 public:
  static constexpr int kVelocityIterations = 8;
  static constexpr int kPositionIterations = 3;

  explicit PhysicsWorld(engine::World& world);
  ~PhysicsWorld() override;
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  /// The physics of a world, made on first use.
  static PhysicsWorld& Of(engine::World& world) { return world.Service<PhysicsWorld>(); }

  LayerTable& layers() { return *layers_; }
  b2World& box2d() { return b2world_; }
  /// The one static body that carries every shape whose object has no body of its own.
  b2Body* sharedStaticBody() { return staticBody_; }
  size_t FixtureCount() const { return fixtures_.size(); }
  uint64_t StepCount() const { return steps_; }
  /// The unit cells kept out of Box2D, and the circles that meet them.
  CellGrid& grid() { return grid_; }
  const CellGrid& grid() const { return grid_; }
  CellContacts& cellContacts() { return cellContacts_; }
  /// Bodies that flew free of Box2D in the last tick.
  size_t FreeFlyingCount() const { return freeFlight_.FreeCount(); }
  /// Free flight can be switched off (every body then stays in Box2D), to hold the two against each other.
  void SetFreeFlight(bool on) { freeFlightOn_ = on; }
  /// A static body moved: where the walls are is read again.
  void NoteStaticsMoved() { freeFlight_.StaticsChanged(); }

  /// A world that only reads replicated state (a headless bot) may switch its simulation off: its
  /// fixed ticks then step nothing and report no contacts, and bodies stay where code puts them.
  /// Box2D then holds every body switched off, so moving them by code costs it nothing either.
  void SetSimulating(bool simulating);
  bool simulating() const { return simulating_; }

  void FixedStep(float dt) override;

 private:
  friend class Collider;
  friend class Rigidbody;

  class Listener : public b2ContactListener {
   public:
    explicit Listener(PhysicsWorld& p) : physics_(p) {}
    void BeginContact(b2Contact* contact) override;

   private:
    PhysicsWorld& physics_;
  };
  struct Event {
    Collider* a;
    Collider* b;
    bool trigger;
  };

  /// A shape on `c`'s body was added, removed or refiltered.
  void ShapesChanged(Collider& c);
  void AddFixture(Collider& c);
  void RemoveFixture(Collider& c);
  void Refilter(Collider& c);
  void RefilterAllIfMatrixChanged();
  void SyncBodiesToObjects();
  void Deliver(const Event& e);
  void AddBody(Rigidbody& r);
  void RemoveBody(Rigidbody& r);

  engine::World& world_;
  LayerTable* layers_;
  b2World b2world_;
  b2Body* staticBody_;
  Listener listener_;
  std::vector<Event> events_;
  CellGrid grid_;
  CellContacts cellContacts_;
  FreeFlight freeFlight_;
  bool freeFlightOn_ = true;
  std::vector<CellContacts::Begin> cellBegins_;
  bool simulating_ = true;
  std::vector<Collider*> fixtures_;
  std::vector<Rigidbody*> bodies_;
  uint32_t matrixVersion_;
  uint64_t steps_ = 0;
};

}  // namespace skiprock::physics
