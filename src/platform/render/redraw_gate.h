#pragma once
// Whether a frame is worth drawing. A window that would show again what it shows already draws
// nothing: a live world (a match on) is drawn every frame, the menus only when their picture
// changes, and then at most kMenuRate times a second, so a slow animation (a blinking caret, a
// clock counting seconds) costs little; a hidden or minimised window draws nothing at all.
namespace skiprock::render {

struct FrameNeeds {
  bool hidden = false;     ///< the window is hidden or minimised
  bool live = false;       ///< the world moves by itself (a match is on)
  bool uiChanged = false;  ///< the screens' picture differs from the one drawn last
  bool forced = false;     ///< exposed, resized, textures lost, a screenshot asked for
};

class RedrawGate {
 public:
  /// Most menu frames a second; a change held back is drawn once the interval has passed (the
  /// picture still differs from the one drawn last, so it is asked for again).
  static constexpr double kMenuRate = 30.0;

  /// True when the frame at `wallSeconds` is to be drawn; it then counts as drawn.
  bool ShouldDraw(const FrameNeeds& needs, double wallSeconds);

  /// Frames drawn and frames left out so far.
  long drawn() const { return drawn_; }
  long skipped() const { return skipped_; }

 private:
  bool Draw(double wallSeconds);

  double lastDrawAt_ = 0.0;
  long drawn_ = 0;
  long skipped_ = 0;
};

}  // namespace skiprock::render
