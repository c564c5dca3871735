#pragma once
// Runs worlds in real time: fixed frame steps, paced by the wall clock and a speed factor.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace skiprock::engine {

class World;

/// The speed factors a loop runs at: past a thousand a frame's wall time is below what a clock
/// resolves, and the loop would only run flat out.
inline constexpr double kMinSpeed = 0.01;
inline constexpr double kMaxSpeed = 1000.0;

struct FrameLoopOptions {
  /// Game seconds per frame; never lengthened by the speed factor.
  float frameStep = 1.0f / 60.0f;
  /// Frames per wall second = speed / frameStep. Above what the machine can do, it runs flat out.
  double speed = 1.0;
  /// Stop after this much game time (0: no limit).
  double maxGameSeconds = 0.0;
  /// Wall seconds of missed frames that are caught up at most; a longer stall makes the game run
  /// late instead of fast-forwarding.
  double maxCatchUpSeconds = 0.25;

  /// Why the options cannot be used, or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

class FrameLoop {
 public:
  explicit FrameLoop(FrameLoopOptions options) : options_(options) {}
  /// Steps every world once per frame, then calls `afterFrame`, until `stop` is set or the game
  /// time limit is reached. Returns the number of frames run.
  uint64_t Run(const std::vector<World*>& worlds, const std::atomic<bool>& stop,
               const std::function<void()>& afterFrame = {});

 private:
  FrameLoopOptions options_;
};

}  // namespace skiprock::engine
