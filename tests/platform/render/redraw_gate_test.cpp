// A frame is drawn when it would look different: always while the world is live, for a menu when
// its picture changed (at most 30 a second), never while the window cannot be seen.
#include "platform/render/redraw_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace skiprock::render {
namespace {

TEST(RedrawGate, DrawsOnlyWhatWouldLookDifferent) {
  struct Case {
    const char* what;
    double at;
    FrameNeeds needs;
    bool drawn;
  };
  const std::vector<Case> cases = {
      {"the first frame", 0.000, {}, true},
      {"a still menu", 0.017, {}, false},
      {"a changed menu", 0.034, {false, false, true, false}, true},
      {"a change too soon after the last drawing waits", 0.050, {false, false, true, false}, false},
      {"...and is drawn once the interval is over", 0.068, {false, false, true, false}, true},
      {"a live world, every frame", 0.070, {false, true, false, false}, true},
      {"a live world again at once", 0.072, {false, true, false, false}, true},
      {"an exposed window", 0.074, {false, false, false, true}, true},
      {"hidden, though live and changed", 0.200, {true, true, true, true}, false},
      {"a still menu after that", 0.300, {}, false},
  };
  RedrawGate gate;
  for (const Case& c : cases) EXPECT_EQ(gate.ShouldDraw(c.needs, c.at), c.drawn) << c.what;
  EXPECT_EQ(gate.drawn(), 6);
  EXPECT_EQ(gate.skipped(), 4);
}

}  // namespace
}  // namespace skiprock::render
