#pragma once
// Times each frame and each fixed tick of a world by the wall clock, from two world systems: the
// front one, added before any other, marks the frame's start; the back one, added after every
// other, ends each tick and the frame. A world runs its systems in the order they were added, and a
// tick begins right where the last system's part of the frame before it ended, so the two see the
// whole frame and every whole tick. Per tick: one clock read and one histogram count.
#include <chrono>

#include "platform/engine/world_system.h"
#include "platform/metrics/histogram.h"

namespace skiprock::engine {
class World;
}

namespace skiprock::app {

class FrameTiming {
 public:
  FrameTiming() = default;
  ~FrameTiming();
  FrameTiming(const FrameTiming&) = delete;
  FrameTiming& operator=(const FrameTiming&) = delete;

  /// Call AddFront before the world gets any other system, and AddBack after the last; both leave
  /// the world when this goes.
  void AddFront(engine::World& world);
  void AddBack(engine::World& world);

  const metrics::Histogram& frames() const { return frames_; }
  const metrics::Histogram& ticks() const { return ticks_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Front : engine::WorldSystem {
    FrameTiming* timing = nullptr;
    void BeginFrame(float) override { timing->frameStart_ = Clock::now(); }
  };
  struct Back : engine::WorldSystem {
    FrameTiming* timing = nullptr;
    void BeginFrame(float) override { timing->tickStart_ = Clock::now(); }
    void FixedStep(float) override;
    void EndFrame(float) override;
  };

  engine::World* world_ = nullptr;
  Front front_;
  Back back_;
  Clock::time_point frameStart_{};
  Clock::time_point tickStart_{};
  // A 60 Hz frame has 16.7 ms; a 50 Hz tick 20 ms.
  metrics::Histogram frames_{0.0005, 0.001, 0.002, 0.004, 0.008, 0.0167, 0.025, 0.05, 0.1, 0.25, 1};
  metrics::Histogram ticks_{0.00025, 0.0005, 0.001, 0.002, 0.004, 0.008, 0.02, 0.05, 0.1, 0.25, 1};
};

}  // namespace skiprock::app
