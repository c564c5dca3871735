// Key-driven axes: raw from the keys held now, smoothed toward them, updated by the world's frame.
#include "platform/engine/input_axes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

// At the standard rate of 3 units a second, one frame moves a smoothed axis by 0.06.
constexpr float kFrame = 0.02f;

// Update reads the keys from `input` and puts the axis values back into it, so a test sets keys,
// runs Frames and then reads `input`, not `axes`.
struct Axes : ::testing::Test {
  InputState input;
  InputAxes axes;
  void SetUp() override { axes.Define(InputAxes::Standard()); }
  void Hold(const std::vector<Key>& keys) {
    // Releases every key first, so exactly the listed ones end up held. A key held before and
    // listed again is let go and pressed between two updates, which still reads as held.
    for (int k = 0; k < static_cast<int>(Key::Count); ++k) input.SetKey(static_cast<Key>(k), false);
    for (Key k : keys) input.SetKey(k, true);
  }
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) axes.Update(input, kFrame);
  }
};

TEST_F(Axes, RawFollowsTheKeysHeldNowAndOppositeKeysCancel) {
  struct Case {
    std::vector<Key> held;
    float horizontal;
    float vertical;
  };
  // A with Right cancels just as A with D does, since letters and arrows feed the same axis.
  const std::vector<Case> cases = {
      {{}, 0, 0},           {{Key::D}, 1, 0},         {{Key::Left}, -1, 0},         {{Key::W, Key::A}, -1, 1},
      {{Key::Down}, 0, -1}, {{Key::A, Key::D}, 0, 0}, {{Key::A, Key::Right}, 0, 0},
  };
  for (const Case& c : cases) {
    Hold(c.held);
    Frames();
    EXPECT_EQ(input.GetAxisRaw("Horizontal"), c.horizontal);
    EXPECT_EQ(input.GetAxisRaw("Vertical"), c.vertical);
  }
}

TEST_F(Axes, SmoothedRisesAtTheSensitivityFallsAtTheGravityAndSnapsOnReversal) {
  Hold({Key::D});
  Frames(5);  // 3 units per second for 0.1 s
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.3f, 1e-5f);
  // Twenty more frames would add 1.2 and reach 1.5 without the limit.
  Frames(20);
  EXPECT_EQ(input.GetAxis("Horizontal"), 1.0f) << "never beyond the key's value";

  Hold({});
  // 0.2 s at 3 units a second takes 0.6 off the 1.0, while the raw value drops to 0 at once.
  Frames(10);
  EXPECT_NEAR(input.GetAxis("Horizontal"), 0.4f, 1e-5f);
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);

  Hold({Key::A});
  // Without the snap to 0 on reversal this would read 0.4 - 0.06 = 0.34.
  Frames();
  EXPECT_NEAR(input.GetAxis("Horizontal"), -0.06f, 1e-5f) << "from 0, not from 0.4";
  Frames(40);
  Hold({});
  // Forty frames are worth 2.4 units, far more than the 1.0 to fall, so this would overshoot if
  // the fall did not stop at 0.
  Frames(40);
  EXPECT_EQ(input.GetAxis("Horizontal"), 0.0f) << "comes to rest at 0 exactly";
}

TEST_F(Axes, AKeyTappedBetweenTwoUpdatesReadsHeldForOneUpdate) {
  input.SetKey(Key::A, true);
  input.SetKey(Key::A, false);
  // The key is already up when this update runs; looking only at the keys held now would miss the
  // tap.
  Frames();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), -1.0f);
  EXPECT_NEAR(input.GetAxis("Horizontal"), -0.06f, 1e-5f);
  Frames();
  EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);
  // A key let go and pressed again between two updates is held throughout.
  input.SetKey(Key::W, true);
  // Lets one update see W held, so that the release and press below fall between two updates.
  Frames();
  input.SetKey(Key::W, false);
  input.SetKey(Key::W, true);
  Frames();
  EXPECT_EQ(input.GetAxisRaw("Vertical"), 1.0f);
}

// Taking presses through one reader does not use them up for another: each gets all three, and a
// second Take returns only what came since.
TEST(KeyPresses, EachReaderSeesEveryPressOnceHoweverShort) {
  InputState input;
  KeyPressReader first;
  KeyPressReader second;
  for (int i = 0; i < 3; ++i) {
    input.SetKey(Key::Escape, true);
    input.SetKey(Key::Escape, true);  // a key repeat is not a press
    input.SetKey(Key::Escape, false);
  }
  EXPECT_FALSE(input.GetKey(Key::Escape));
  EXPECT_EQ(first.Take(input, Key::Escape), 3u);
  EXPECT_EQ(first.Take(input, Key::Escape), 0u);
  EXPECT_EQ(second.Take(input, Key::Escape), 3u) << "readers count apart";
  input.SetKey(Key::Escape, true);
  input.Clear();  // lets go; the count stays
  // The press made before Clear is still delivered. Once it is taken and the key is up,
  // HeldOrTapped has nothing left to report.
  EXPECT_EQ(first.Take(input, Key::Escape), 1u);
  EXPECT_FALSE(first.HeldOrTapped(input, Key::Escape));
}

TEST_F(Axes, NamesAndRatesAreTheCallersAndRedefiningStartsAgain) {
  InputAxes custom;
  custom.Define(InputAxes::Standard("MoveX", "MoveY", 10.0f, 1.0f));
  EXPECT_TRUE(custom.Defines("MoveX"));
  EXPECT_FALSE(custom.Defines("Horizontal"));
  Hold({Key::W});
  // Rises at 10 units a second for 0.05 s to 0.5; the next update falls at 1 unit a second for 0.1
  // s to 0.4.
  custom.Update(input, 0.05f);
  EXPECT_NEAR(input.GetAxis("MoveY"), 0.5f, 1e-5f);
  Hold({});
  custom.Update(input, 0.1f);
  EXPECT_NEAR(input.GetAxis("MoveY"), 0.4f, 1e-5f);
  custom.Define(InputAxes::Standard("MoveX", "MoveY", 10.0f, 1.0f));
  // A zero-length update moves nothing, so the 0 read below comes from the redefinition having
  // dropped the old 0.4.
  custom.Update(input, 0.0f);
  EXPECT_EQ(input.GetAxis("MoveY"), 0.0f);
}

// Reads both axes in its frame tick.
struct AxisReader : Component {
  // Outside the -1 to 1 range of an axis, so a reader that never ran cannot pass for one that read
  // 0.
  float raw = -9;
  float smoothed = -9;
  void Update(float /*dt*/) override {
    raw = world().input().GetAxisRaw("Vertical");
    smoothed = world().input().GetAxis("Vertical");
  }
};

TEST(WorldAxes, TheFrameUpdatesTheAxesBeforeAnyComponentReadsThem) {
  World world;
  AxisReader* reader = world.CreateObject("reader")->AddComponent<AxisReader>();
  world.Step(kFrame);
  EXPECT_EQ(reader->raw, 0.0f) << "no axes until defined";
  world.inputAxes().Define(InputAxes::Standard());
  world.input().SetKey(Key::Up, true);
  // The key was set just before this step, so the reader sees 1 and 0.06 only if the axes are
  // updated earlier in the same frame.
  world.Step(kFrame);
  EXPECT_EQ(reader->raw, 1.0f);
  EXPECT_NEAR(reader->smoothed, 0.06f, 1e-5f);
}

}  // namespace
}  // namespace skiprock::engine
