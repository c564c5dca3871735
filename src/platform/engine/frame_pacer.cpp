#include "platform/engine/frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace skiprock::engine {

FramePacer::FramePacer(double framesPerWallSecond, uint64_t maxBacklogFrames)
    : framesPerWallSecond_(framesPerWallSecond), maxBacklog_(std::max<uint64_t>(1, maxBacklogFrames)) {}

uint64_t FramePacer::Due(double wallSeconds, uint64_t framesRun) {
  const double elapsed = std::max(0.0, wallSeconds - originWall_);
  const uint64_t due = originFrames_ + static_cast<uint64_t>(elapsed * framesPerWallSecond_) + 1;
  if (due <= framesRun + maxBacklog_) return due;
  // Forgive the stall: from now on the count runs as if only the bounded backlog were missing.
  originFrames_ = framesRun + maxBacklog_ - 1;
  originWall_ = wallSeconds;
  return framesRun + maxBacklog_;
}

double FramePacer::NextFrameAt(uint64_t framesRun) const {
  const double framesAhead = static_cast<double>(framesRun - std::min(framesRun, originFrames_));
  return originWall_ + framesAhead / framesPerWallSecond_;
}

}  // namespace skiprock::engine
