#include "platform/render/redraw_gate.h"

namespace skiprock::render {

bool RedrawGate::ShouldDraw(const FrameNeeds& needs, double wallSeconds) {
  if (needs.hidden) {
    ++skipped_;
    return false;
  }
  // The first frame has nothing on screen to keep.
  if (drawn_ == 0 || needs.live || needs.forced) return Draw(wallSeconds);
  if (needs.uiChanged && wallSeconds - lastDrawAt_ >= 1.0 / kMenuRate) return Draw(wallSeconds);
  ++skipped_;
  return false;
}

bool RedrawGate::Draw(double wallSeconds) {
  lastDrawAt_ = wallSeconds;
  ++drawn_;
  return true;
}

}  // namespace skiprock::render
