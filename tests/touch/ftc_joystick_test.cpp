// The full stick, driven by fingers and the mouse through the event system.
#include "touch/ftc_joystick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "touch/ftc_joystick_button.h"
#include "touch/ftc_touch_joystick.h"
#include "touch_screen.h"

namespace skiprock::touch {
namespace {

using engine::Vec2;
using testing::TouchScreen;

void ExpectNear(Vec2 actual, Vec2 expected, const char* what = "") {
  // Inside skiprock::touch the name testing means touch::testing, which is why gtest's own names
  // are written with a leading :: in this namespace.
  testing::ExpectNear(actual, expected, 1e-4f, what);
}

// A 300 x 300 stick in the lower right of the screen: radius 150 design units (100 pixels).
struct Stick : ::testing::Test {
  TouchScreen screen;
  // The pivot lands at window pixel (1024, 540), and the 300 units cover 200 pixels each way.
  uitk::RectTransform& rect = screen.Rect({0.8f, 0.75f}, {300, 300});
  // Null until Make runs. Tests that put their own control on rect leave it null.
  FTCJoystick* stick = nullptr;

  void Make(const std::function<void(FTCJoystick&)>& setup = {}) {
    stick = &screen.Control<FTCJoystick>("fire", rect, setup);
    screen.Frames();  // initialised, radius known
  }
  Vec2 At(Vec2 localYUp) const { return screen.At(rect, localYUp); }
  /// Holds the stick with finger 1 at `value` (in radii), one frame.
  void HoldAt(Vec2 value) {
    screen.Down(1, At(value * 150.0f));
    screen.Frames();
  }
};

TEST_F(Stick, ValueIsTheTouchOffsetOverTheRadiusYUpAndAtMostOne) {
  Make();
  struct Case {
    Vec2 touch;  // design units from the pivot, y up
    Vec2 value;
  };
  // The offset is divided by 150 and then cut to length 1 with its direction kept: (0, -300) gives
  // (0, -2) and ends as (0, -1), while (300, 300) gives (2, 2) and ends as (0.707, 0.707).
  const std::vector<Case> cases = {
      {{0, 0}, {0, 0}},
      {{75, 0}, {0.5f, 0}},
      {{0, 75}, {0, 0.5f}},
      {{0, -300}, {0, -1}},
      {{300, 300}, {0.70711f, 0.70711f}},
  };
  for (const Case& c : cases) {
    // The press has to land inside the rectangle to reach the stick, so each case starts at the
    // pivot and gets to its touch point by dragging.
    screen.Down(1, At({0, 0}));
    screen.Move(1, At(c.touch));  // a drag may leave the rectangle
    screen.Frames();
    EXPECT_TRUE(stick->IsPressed());
    ExpectNear(stick->Value(), c.value, "touch");
    ExpectNear(stick->ValueRaw(), c.value, "raw");
    screen.Up(1, At(c.touch));
    // Enough for the released value to glide back from full deflection, which takes five frames,
    // so the next case starts at rest.
    screen.Frames(10);
  }
  screen.Down(0, At({0, 0}));  // the mouse is a pointer too
  screen.Move(0, At({-150, 0}));
  screen.Frames();
  ExpectNear(stick->Value(), {-1, 0}, "mouse drag");
}

TEST_F(Stick, RadiusComesFromWidthHeightOrTheUserAndNeverBelowOne) {
  rect.sizeDelta = {300, 100};
  struct Case {
    // Width and Height take half of that side of the 300 x 100 rectangle, 150 and 50. UserDefined
    // takes userValue as it is.
    RadiusBaseType base;
    float userValue;
    float radius;
    Vec2 valueAtTouch;  // touch at (0.75, 0) design units
  };
  const std::vector<Case> cases = {
      {RadiusBaseType::Width, 0, 150, {0.75f / 150, 0}},
      {RadiusBaseType::Height, 0, 50, {0.75f / 50, 0}},
      {RadiusBaseType::UserDefined, 0.25f, 0.25f, {0.75f, 0}},  // divided by 1, not 0.25
      {RadiusBaseType::UserDefined, 0, 0, {0.75f, 0}},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, because the settings must be in place before the control wakes.
    // It is destroyed at the end of the pass, so the name "r" is free for the next one.
    FTCJoystick& s = screen.Control<FTCJoystick>("r", rect, [&](FTCJoystick& j) {
      j.RadiusBase = c.base;
      j.RadiusBaseValue = c.userValue;
    });
    screen.Frames();
    EXPECT_FLOAT_EQ(s.GetRadius(), c.radius);
    // The stored radius stays at 0.25 or 0. The floor of 1 shows only in the divisor, which keeps
    // a zero radius from dividing by zero.
    EXPECT_FLOAT_EQ(s._radius, c.radius);
    screen.Down(1, At({0.75f, 0}));
    // Floats just above 1024 lie about 0.00012 apart, or 0.00018 in design units, and a divisor of
    // 1 does not shrink that error, so the usual 1e-4 would be too tight. No frame is run first:
    // the press itself sets the raw value.
    EXPECT_NEAR(s.ValueRaw().x, c.valueAtTouch.x, 1e-3f);  // a pixel round trip at x ~ 1000
    screen.Up(1, At({0.75f, 0}));
    screen.world.Destroy(&s.gameObject());
    screen.Frames();
  }
}

TEST_F(Stick, WithLockingASecondFingerIsIgnoredWhileTheFirstHolds) {
  Make([](FTCJoystick& j) { j.isLockEventByPointerId = true; });
  screen.Down(1, At({150, 0}));
  EXPECT_EQ(stick->_lockedEventPointerId, 1);
  // This finger presses, drags and lifts while finger 1 holds the lock. Any of the three getting
  // through would change the value or end the hold.
  screen.Down(2, At({0, 150}));
  screen.Move(2, At({0, -150}));
  screen.Up(2, At({0, -150}));
  screen.Frames();
  EXPECT_TRUE(stick->IsPressed());
  ExpectNear(stick->Value(), {1, 0});
  screen.Up(1, At({150, 0}));
  EXPECT_FALSE(stick->IsPressed());
  // -1 stands for no finger. It can't be mixed up with a pointer id, since the mouse uses 0.
  EXPECT_EQ(stick->_lockedEventPointerId, -1);
}

TEST_F(Stick, WithoutLockingTheLatestFingerSteersAndAnyLiftReleases) {
  Make();
  screen.Down(1, At({150, 0}));
  screen.Down(2, At({0, 150}));
  screen.Frames();
  ExpectNear(stick->Value(), {0, 1});
  EXPECT_EQ(stick->_lockedEventPointerId, 2);
  // Finger 2 is the one recorded, yet the lift of finger 1 ends the hold: without the lock the id
  // of a lifted finger is not compared.
  screen.Up(1, At({150, 0}));
  EXPECT_FALSE(stick->IsPressed());
}

TEST_F(Stick, ReleasedValueGlidesBackAlongItsDirectionUnlessNoComponentIsPositive) {
  Make();
  HoldAt({0.6f, 0.8f});
  screen.Up(1, At({90, 120}));
  // Gravity 10 times 0.02 s takes 0.2 off the length each frame. From (0.6, 0.8), of length 1,
  // that is (0.12, 0.16) a step, and the fifth step lands on zero.
  const std::vector<Vec2> glide = {{0.48f, 0.64f}, {0.36f, 0.48f}, {0.24f, 0.32f}, {0.12f, 0.16f}, {0, 0}};
  for (Vec2 expected : glide) {
    screen.Frames();
    ExpectNear(stick->Value(), expected, "glide at gravity 10, 0.02 s frames");
  }

  HoldAt({-0.6f, -0.8f});
  screen.Up(1, At({-90, -120}));
  screen.Frames();
  EXPECT_EQ(stick->Value(), Vec2(0, 0)) << "a return direction with no positive component drops at once";

  // The upward part is positive, so this direction glides: one step of (-0.12, 0.16) leaves
  // (-0.48, 0.64).
  HoldAt({-0.6f, 0.8f});
  screen.Up(1, At({-90, 120}));
  screen.Frames();
  ExpectNear(stick->Value(), {-0.48f, 0.64f}, "one positive component glides");
}

TEST_F(Stick, NoReturnKeepsTheLastPressedValue) {
  Make([](FTCJoystick& j) { j._isNoReturnThumb = true; });
  HoldAt({0.3f, -0.4f});
  screen.Up(1, At({45, -60}));
  // A returning stick would cover this length of 0.5 in three frames, so twenty show that it
  // really stays.
  screen.Frames(20);
  EXPECT_FALSE(stick->IsPressed());
  ExpectNear(stick->Value(), {0.3f, -0.4f});
  ExpectNear(stick->ValueRaw(), {0.3f, -0.4f});
}

TEST_F(Stick, ThumbFollowsTheValueAndTheIndicatorTurnsTowardIt) {
  uitk::RectTransform& thumb = screen.Rect({0.5f, 0.5f}, {100, 100}, &rect);
  uitk::RectTransform& arrow = screen.Rect({0.5f, 0.5f}, {300, 40}, &rect);
  Make([&](FTCJoystick& j) {
    // The parts are children of the stick's own rectangle and are handed over in setup, before the
    // control wakes.
    j.Thumb = &thumb;
    j.ExtraImage = &arrow;
    j.ExtraImageTheta = 90;  // the picture points up
  });
  EXPECT_FALSE(arrow.visible) << "hidden at rest";
  HoldAt({0.5f, 0.5f});
  const Vec2 pivot = rect.ScreenPivot();
  const Vec2 thumbPx = thumb.ScreenPivot();
  // Half of the 150 unit radius is 75 units, or 50 pixels. Window y grows downward, so the same
  // push upward is -50 in the next check.
  EXPECT_NEAR(thumbPx.x - pivot.x, 75 * TouchScreen::kScale, 1e-3f);
  EXPECT_NEAR(thumbPx.y - pivot.y, -75 * TouchScreen::kScale, 1e-3f) << "pushed up, drawn above the pivot";
  EXPECT_TRUE(arrow.visible);
  EXPECT_NEAR(arrow.rotation, -(45.0f - 90.0f), 1e-3f) << "45 degrees counter-clockwise = -45 on screen, less theta";
  screen.Up(1, At({75, 75}));

  HoldAt({-1, 0});
  // Pointing left is 180 degrees. Less the 90 of the picture and with the sign turned for the
  // screen that is -90, a quarter turn counter-clockwise from up.
  EXPECT_NEAR(arrow.rotation, -(180.0f - 90.0f), 1e-3f);
  screen.Up(1, At({-150, 0}));
  // This direction has no positive component, so the value drops at once and the indicator has
  // gone by the end of these frames.
  screen.Frames(10);
  EXPECT_FALSE(arrow.visible);
  stick->AlwaysShowExtraImage = true;
  screen.Frames();
  EXPECT_TRUE(arrow.visible);

  stick->isNoOffsetThumb = true;
  // Read while the stick is at rest, so that a full push can be shown to leave the thumb where it
  // was.
  const Vec2 restingThumb = thumb.ScreenPivot();
  HoldAt({1, 0});
  EXPECT_EQ(thumb.ScreenPivot(), restingThumb);
}

// The scene owns the stick, the UI tree its element; either may be torn down first. Under the
// sanitizers a call into the one that is gone fails these.
TEST_F(Stick, AStickWhoseElementIsGoneTouchesNothingAndStillLetsGo) {
  uitk::RectTransform& thumb = screen.Rect({0.5f, 0.5f}, {100, 100}, &rect);
  Make([&](FTCJoystick& j) { j.Thumb = &thumb; });
  HoldAt({0.5f, 0});
  // Has to be worked out now: At reads rect, which goes away with its element.
  const Vec2 further = At({100, 0});
  uitk::Node& element = screen.Element(rect);
  element.parent()->RemoveChild(&element);  // the element and its thumb with it
  EXPECT_EQ(stick->rectTransform(), nullptr);
  screen.Move(1, further);
  screen.Frames(2);
  screen.Up(1, further);
  screen.Frames(2);
  EXPECT_FALSE(stick->IsPressed()) << "the finger it held still lets it go";
  // The lift is counted once, although the frames before and after it ran without an element.
  EXPECT_EQ(stick->Releases(), 1u);
}

TEST_F(Stick, AnElementHandsNoPointerToAStickThatIsGone) {
  Make();
  screen.world.Destroy(&stick->gameObject());
  screen.Frames();
  // The element itself stays, so rect can still be used for aiming. Its target has become null,
  // and the three events below find no control to call.
  EXPECT_EQ(screen.Element(rect).PointerTarget(), nullptr);
  screen.Down(1, At({0, 0}));
  screen.Move(1, At({50, 0}));
  screen.Up(1, At({50, 0}));
}

TEST_F(Stick, OnlyDragModeCountsTheDisplacementFromThePress) {
  Make([](FTCJoystick& j) { j._isOnlyRecognizeDrag = true; });
  screen.Down(1, At({100, -100}));
  screen.Frames();
  EXPECT_TRUE(stick->IsPressed());
  EXPECT_EQ(stick->Value(), Vec2(0, 0)) << "the press alone moves nothing";
  // Only the move of (75, 75) counts, which gives (0.5, 0.5). Measured from the pivot the finger
  // would be at (175, -25), a different direction.
  screen.Move(1, At({100 + 75, -100 + 75}));
  screen.Frames();
  ExpectNear(stick->Value(), {0.5f, 0.5f});
}

TEST_F(Stick, KeysDriveTheStickOnlyWhileNoPointerHoldsIt) {
  Make([](FTCJoystick& j) {
    j.EnableKeySimulation = true;
    j.AllowSimulationStandalone = true;
    j.KeyAxisX = "Horizontal";
    j.KeyAxisY = "Vertical";
  });
  engine::InputState& input = screen.world.input();
  // The second argument is the raw axis and the third the smoothed one. The raw value decides
  // whether a key counts as held, the smoothed one gives the stick its value.
  input.SetAxis("Horizontal", 1.0f, 0.3f);
  input.SetAxis("Vertical", 1.0f, 1.0f);
  screen.Frames();
  EXPECT_TRUE(stick->_keyInputIsPressed);
  // The length of (0.3, 1) is about 1.044, so the expected value is about (0.287, 0.958).
  const Vec2 held = Vec2{0.3f, 1.0f} * (1.0f / std::hypot(0.3f, 1.0f));
  ExpectNear(stick->Value(), held, "smoothed, kept within length 1");

  input.SetAxis("Horizontal", 0.0f, 0.6f);  // keys let go, the smoothing still on its way back
  input.SetAxis("Vertical", 0.0f, 0.8f);
  screen.Frames();
  EXPECT_FALSE(stick->_keyInputIsPressed);
  ExpectNear(stick->_recenterDirection, {0.6f, 0.8f});
  // One glide step of 0.2 along (0.6, 0.8) takes off (0.12, 0.16) and leaves about (0.167, 0.798).
  ExpectNear(stick->Value(), held - Vec2{0.6f, 0.8f} * 0.2f, "glides back along the smoothed direction");

  input.SetAxis("Horizontal", 1.0f);
  // The finger pulls left while the axis asks for right, so the sign of the value tells which of
  // the two drives the stick.
  screen.Down(1, At({-150, 0}));
  screen.Frames();
  EXPECT_FALSE(stick->_keyInputIsPressed) << "a held stick reads no axes";
  ExpectNear(stick->Value(), {-1, 0});
}

TEST_F(Stick, KeySimulationIsOffUnlessAllowedStandalone) {
  Make([](FTCJoystick& j) {
    j.EnableKeySimulation = true;
    j.KeyAxisX = "Horizontal";
  });
  // By now the stick has cleared the flag by itself, so the field no longer holds what setup
  // wrote.
  EXPECT_FALSE(stick->EnableKeySimulation);
  screen.world.input().SetAxis("Horizontal", 1.0f);
  screen.Frames();
  EXPECT_EQ(stick->Value(), Vec2(0, 0));
}

TEST_F(Stick, DisablingReleasesOnlyWhenAskedTo) {
  for (bool release : {false, true}) {
    FTCJoystick& s = screen.Control<FTCJoystick>("d", rect, [&](FTCJoystick& j) {
      j.isReleaseWhenDisable = release;
      j.isLockEventByPointerId = true;
    });
    screen.Frames();
    screen.Down(1, At({150, 0}));
    s.gameObject().SetActive(false);
    // Switching off works without a frame. If no release was asked for, both the hold and the lock
    // on finger 1 outlast it until the lift, which still reaches the inactive control.
    EXPECT_EQ(s.IsPressed(), !release);
    EXPECT_EQ(s._lockedEventPointerId, release ? -1 : 1);
    screen.Up(1, At({150, 0}));
    EXPECT_FALSE(s.IsPressed()) << "the lift always lets go";
    screen.world.Destroy(&s.gameObject());
    screen.Frames();
  }
}

TEST_F(Stick, ButtonKnowsWhenAPointerIsOverIt) {
  // Make is not called here, so this button is the one that takes the pointers of rect.
  FTCJoystickButton& button = screen.Control<FTCJoystickButton>("hover", rect);
  screen.Move(0, At({0, 0}));
  EXPECT_TRUE(button.IsPointerEntered);
  screen.Down(0, At({0, 0}));
  EXPECT_TRUE(button.IsPressed());
  // Leaving the rectangle ends the hover but not the press. The two states are kept apart.
  screen.Move(0, {1, 1});
  EXPECT_FALSE(button.IsPointerEntered);
  EXPECT_TRUE(button.IsPressed());
}

TEST_F(Stick, TouchJoystickIsNotClampedAndKeepsItsValueOnRelease) {
  FTCTouchJoystick& touch = screen.Control<FTCTouchJoystick>("touch", rect);
  screen.Down(1, At({75, 0}));
  EXPECT_TRUE(touch.IsPressed());
  ExpectNear(touch.Value(), {0.5f, 0});
  screen.Move(1, At({450, -300}));  // beyond the rectangle
  // 450 / 150 = 3 and -300 / 150 = -2, with no cut to length 1. Unlike the full stick's, this
  // value changes with the event, before a frame has run.
  ExpectNear(touch.Value(), {3, -2});
  screen.Up(1, At({450, -300}));
  screen.Frames(5);
  EXPECT_FALSE(touch.IsPressed());
  ExpectNear(touch.Value(), {3, -2});
}

}  // namespace
}  // namespace skiprock::touch
