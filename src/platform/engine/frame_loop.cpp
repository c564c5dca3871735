/*
 * Checks loop options and steps a set of worlds against a steady clock. Each turn asks the pacer
 * how many frames are due by now, then either sleeps or steps the worlds by one frame. Speed
 * changes only how often frames come, not the step the worlds see.
 */
#include "platform/engine/frame_loop.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/engine/frame_pacer.h"
#include "platform/engine/world.h"

namespace skiprock::engine {

std::optional<std::string> FrameLoopOptions::Validate() const {
  // The negated comparison also refuses NaN, which fails every ordered comparison.
  if (!(frameStep > 0.0f) || frameStep > 0.25f) return "frame step must be in (0, 0.25] seconds";
  if (!(speed >= kMinSpeed && speed <= kMaxSpeed)) return "speed factor must be from 0.01 to 1000";
  if (!(maxGameSeconds >= 0.0)) return "game time limit must not be negative";
  if (!(maxCatchUpSeconds > 0.0) || !std::isfinite(maxCatchUpSeconds))
    return "catch-up bound must be a positive number";
  return std::nullopt;
}

uint64_t FrameLoop::Run(const std::vector<World*>& worlds, const std::atomic<bool>& stop,
                        const std::function<void()>& afterFrame) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double framesPerWallSecond = options_.speed / options_.frameStep;
  // At 60 frames per wall second and 0.25 s of catch-up the backlog is 15 frames; a product below
  // 1 truncates to 0, which the pacer raises to 1.
  FramePacer pacer(framesPerWallSecond, static_cast<uint64_t>(options_.maxCatchUpSeconds * framesPerWallSecond));
  uint64_t frames = 0;
  while (!stop.load(std::memory_order_relaxed)) {
    if (options_.maxGameSeconds > 0.0 && frames * static_cast<double>(options_.frameStep) >= options_.maxGameSeconds)
      break;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (frames >= pacer.Due(wall, frames)) {
      const double nextAt = pacer.NextFrameAt(frames);
      std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, nextAt - wall)));
      continue;
    }
    for (World* w : worlds) w->Step(options_.frameStep);
    ++frames;
    if (afterFrame) afterFrame();
  }
  return frames;
}

}  // namespace skiprock::engine
