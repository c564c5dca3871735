#pragma once
// When the frame loop's next frame is due. Frames run at a fixed rate of wall time; a short lag
// (a slow frame, a busy machine) is caught up by running frames back to back, but never more than a
// bounded backlog: after a longer stall the missed time is forgiven and the game runs late, instead
// of racing through minutes of match in a burst that no client could follow.
#include <cstdint>

namespace skiprock::engine {

class FramePacer {
 public:
  /// `maxBacklogFrames` at least 1.
  FramePacer(double framesPerWallSecond, uint64_t maxBacklogFrames);

  /// The number of frames that should have run by `wallSeconds` (since the start), given that
  /// `framesRun` have; never more than `framesRun` + the backlog bound.
  uint64_t Due(double wallSeconds, uint64_t framesRun);
  /// The wall time at which the frame after `framesRun` falls due.
  double NextFrameAt(uint64_t framesRun) const;

 private:
  double framesPerWallSecond_;
  uint64_t maxBacklog_;
  // The count runs from here; a forgiven stall moves it.
  double originWall_ = 0.0;
  uint64_t originFrames_ = 0;
};

}  // namespace skiprock::engine
