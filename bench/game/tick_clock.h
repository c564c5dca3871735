#pragma once
// Times the fixed physics ticks of one world without touching the engine: a component whose
// FixedUpdate is the first of the world's tick hooks marks the start of a tick, a system added just
// before the physics marks the start of the physics step, and a system added just after it marks
// the end. So each tick is split into the physics phase (Box2D step, body sync, contact handlers)
// and the whole fixed tick (the game's tick hooks plus that phase).
//
// A neighbour may be called at both marks, inside the tick, so that work meant to be compared with
// the physics runs in the same cache state; its time is kept out of the tick's figures.
//
// Install it on a fresh world, before anything else makes the world's physics:
//
//   engine::World world("server");
//   TickClock clock;
//   clock.Install(world);            // then build the scene as usual
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "bare_world.h"
#include "platform/engine/component.h"
#include "platform/engine/world_system.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::physics {
class PhysicsWorld;
}

namespace skiprock::bench {

using BenchClock = std::chrono::steady_clock;

inline double SecondsBetween(BenchClock::time_point from, BenchClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

class TickClock {
 public:
  /// Seconds and count of the ticks measured so far (the totals only grow).
  struct Totals {
    double fixedSeconds = 0.0;      ///< tick hooks + physics phase
    double physicsSeconds = 0.0;    ///< the physics world's step with its contact callbacks
    uint64_t ticks = 0;             ///< ticks with both marks
    StepProfile box2d;              ///< Box2D's own timing of the steps inside the physics phase
    double neighbourSeconds = 0.0;  ///< spent in the neighbour, inside the world's frames
  };
  enum class Moment { BeforePhysics, AfterPhysics };
  using Neighbour = std::function<void(Moment)>;

  TickClock();
  ~TickClock();
  TickClock(const TickClock&) = delete;
  TickClock& operator=(const TickClock&) = delete;

  /// Must run on a world that has no physics yet and no component with a FixedUpdate. The clock
  /// must outlive the world (the world calls the clock's systems until it is gone).
  void Install(engine::World& world);
  const Totals& totals() const { return totals_; }
  /// Called just before and just after the physics phase of every tick (empty: nothing is called).
  void SetNeighbour(Neighbour neighbour) { neighbour_ = std::move(neighbour); }

 private:
  class TickStart;
  class PhysicsStart;
  class TickEnd;

  /// Runs the neighbour; returns the seconds it took.
  double CallNeighbour(Moment moment);

  physics::PhysicsWorld* physics_ = nullptr;
  std::unique_ptr<PhysicsStart> physicsStart_;
  std::unique_ptr<TickEnd> tickEnd_;
  Neighbour neighbour_;

  BenchClock::time_point tickStartedAt_{};
  BenchClock::time_point physicsStartedAt_{};
  double excludedFromTick_ = 0.0;
  bool tickStarted_ = false;
  bool physicsStarted_ = false;
  Totals totals_;
};

}  // namespace skiprock::bench
