/*
 * Registers the two timing systems with a world and feeds the tick and frame histograms from their
 * callbacks.
 */
#include "app/frame_timing.h"

#include "platform/engine/world.h"

namespace skiprock::app {

// A set timing pointer marks a system that was added. The world must still exist here.
FrameTiming::~FrameTiming() {
  if (world_ == nullptr) return;
  if (back_.timing != nullptr) world_->RemoveSystem(&back_);
  if (front_.timing != nullptr) world_->RemoveSystem(&front_);
}

void FrameTiming::AddFront(engine::World& world) {
  world_ = &world;
  front_.timing = this;
  world.AddSystem(&front_);
}

void FrameTiming::AddBack(engine::World& world) {
  world_ = &world;
  back_.timing = this;
  world.AddSystem(&back_);
}

void FrameTiming::Back::FixedStep(float) {
  // One reading both ends this tick and starts the next, so no time falls between them.
  const Clock::time_point now = Clock::now();
  timing->ticks_.Observe(std::chrono::duration<double>(now - timing->tickStart_).count());
  timing->tickStart_ = now;
}

void FrameTiming::Back::EndFrame(float) {
  timing->frames_.Observe(std::chrono::duration<double>(Clock::now() - timing->frameStart_).count());
}

}  // namespace skiprock::app
