#pragma once
// A copy of a Box2D world, made directly on Box2D with nothing of the engine around it: every body
// with its type, placement, velocity and flags, and every fixture with its shape, material, sensor
// flag and collision filter. Stepping it gives the bare cost of the same bodies, the reference
// that the server's physics tick is held against.
#include <box2d/box2d.h>

#include <cstdint>

namespace skiprock::physics {
class CellGrid;
class LayerTable;
}  // namespace skiprock::physics

namespace skiprock::bench {

/// Box2D's own timing of its steps (b2World::GetProfile after each step), summed, in seconds.
struct StepProfile {
  double step = 0.0;
  double collide = 0.0;     ///< narrow phase: contact manifolds and begin events
  double solve = 0.0;       ///< islands, with the broad phase's pair search at its end
  double broadphase = 0.0;  ///< of solve: moving proxies and finding new pairs
  double toi = 0.0;         ///< continuous collision

  void Add(const b2Profile& p);
  StepProfile& operator+=(const StepProfile& o) {
    step += o.step;
    collide += o.collide;
    solve += o.solve;
    broadphase += o.broadphase;
    toi += o.toi;
    return *this;
  }
  StepProfile operator-(const StepProfile& o) const {
    return {step - o.step, collide - o.collide, solve - o.solve, broadphase - o.broadphase, toi - o.toi};
  }
};

class BareWorld {
 public:
  /// Copies `source` as it is now. The copy has its own contact listener, which only counts the
  /// begin events (the least a game must do with them).
  explicit BareWorld(const b2World& source);
  /// The same, with the cells of a grid (kept out of the source's Box2D world) as Box2D boxes on a
  /// static body of the copy, filtered by their layers: the bodies as Box2D alone would hold them.
  BareWorld(const b2World& source, const physics::CellGrid& cells, const physics::LayerTable& layers);
  BareWorld(const BareWorld&) = delete;
  BareWorld& operator=(const BareWorld&) = delete;

  /// One step with the server physics' time step and iterations.
  void Step(float dt, int velocityIterations, int positionIterations);

  b2World& box2d() { return world_; }
  int bodyCount() const { return world_.GetBodyCount(); }
  int fixtureCount() const { return fixtures_; }
  int contactCount() const { return world_.GetContactCount(); }
  uint64_t beginEvents() const { return listener_.begins; }
  /// Box2D's timing of every Step so far.
  const StepProfile& profile() const { return profile_; }

 private:
  class CountingListener : public b2ContactListener {
   public:
    uint64_t begins = 0;
    void BeginContact(b2Contact*) override { ++begins; }
  };

  BareWorld(const b2World& source, const physics::CellGrid* cells, const physics::LayerTable* layers);
  void CopyBody(const b2Body& body, const physics::CellGrid* cells, const physics::LayerTable* layers);
  void AddCells(b2Body& ground, const physics::CellGrid& cells, const physics::LayerTable& layers);

  b2World world_;
  CountingListener listener_;
  int fixtures_ = 0;
  StepProfile profile_;
};

}  // namespace skiprock::bench
