#include "tick_clock.h"

#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "platform/physics/physics_world.h"

namespace skiprock::bench {

class TickClock::TickStart final : public engine::Component {
 public:
  explicit TickStart(TickClock& clock) : clock_(clock) {}
  void FixedUpdate(float) override {
    clock_.tickStartedAt_ = BenchClock::now();
    clock_.excludedFromTick_ = 0.0;
    clock_.tickStarted_ = true;
  }

 private:
  TickClock& clock_;
};

class TickClock::PhysicsStart final : public engine::WorldSystem {
 public:
  explicit PhysicsStart(TickClock& clock) : clock_(clock) {}
  void FixedStep(float) override {
    clock_.excludedFromTick_ += clock_.CallNeighbour(Moment::BeforePhysics);
    clock_.physicsStartedAt_ = BenchClock::now();
    clock_.physicsStarted_ = true;
  }

 private:
  TickClock& clock_;
};

class TickClock::TickEnd final : public engine::WorldSystem {
 public:
  explicit TickEnd(TickClock& clock) : clock_(clock) {}
  void FixedStep(float) override {
    const BenchClock::time_point now = BenchClock::now();
    // A tick whose start mark did not run (the first frame, before Start) is not counted.
    if (clock_.tickStarted_ && clock_.physicsStarted_) {
      Totals& t = clock_.totals_;
      t.fixedSeconds += SecondsBetween(clock_.tickStartedAt_, now) - clock_.excludedFromTick_;
      t.physicsSeconds += SecondsBetween(clock_.physicsStartedAt_, now);
      ++t.ticks;
      t.box2d.Add(clock_.physics_->box2d().GetProfile());
    }
    clock_.tickStarted_ = clock_.physicsStarted_ = false;
    clock_.CallNeighbour(Moment::AfterPhysics);
  }

 private:
  TickClock& clock_;
};

TickClock::TickClock() = default;
TickClock::~TickClock() = default;

void TickClock::Install(engine::World& world) {
  engine::World::Scope scope(world);
  // The first component with a FixedUpdate in this world: its hook runs before every other one.
  world.CreateObject("bench-tick-clock")->AddComponent<TickStart>(*this);
  // Systems run in the order they were added: start mark, physics, end mark.
  physicsStart_ = std::make_unique<PhysicsStart>(*this);
  world.AddSystem(physicsStart_.get());
  physics_ = &physics::PhysicsWorld::Of(world);
  tickEnd_ = std::make_unique<TickEnd>(*this);
  world.AddSystem(tickEnd_.get());
}

double TickClock::CallNeighbour(Moment moment) {
  if (!neighbour_) return 0.0;
  const BenchClock::time_point t0 = BenchClock::now();
  neighbour_(moment);
  const double seconds = SecondsBetween(t0, BenchClock::now());
  totals_.neighbourSeconds += seconds;
  return seconds;
}

}  // namespace skiprock::bench
