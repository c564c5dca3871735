// The floating-stick area: where it puts the joystick, and what it hands on to it.
#include "touch/ftc_delta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "touch/ftc_joystick.h"
#include "touch/ui_space.h"
#include "touch_screen.h"

namespace skiprock::touch {
namespace {

using engine::Vec2;
using testing::TouchScreen;

void ExpectNear(Vec2 actual, Vec2 expected, const char* what = "") {
  testing::ExpectNear(actual, expected, 1e-3f, what);
}

// Counts the releases handed to it.
class ReleaseCounter : public FTCBase {
 public:
  int ups = 0;
  void OnPointerUp(const uitk::PointerEventData& /*event*/) override { ++ups; }
};

// The left half of the screen is the touch area (pivot at its centre). The placement area is
// 600 x 400 design units around that centre, its pivot at its lower-left corner; the joystick
// rests 300 units left of and 200 below the centre.
struct Area : ::testing::Test {
  TouchScreen screen;
  uitk::RectTransform& outer = screen.Rect({0.25f, 0.5f}, {960, 1080});
  uitk::RectTransform& inner = screen.Rect({0.5f, 0.5f}, {600, 400}, &outer, {0.0f, 1.0f});
  uitk::RectTransform& stickRect = screen.Rect({0.5f, 0.5f}, {200, 200}, &outer);
  FTCJoystick* stick = nullptr;
  FTCDelta* area = nullptr;

  void SetUp() override {
    ui_space::SetAnchoredPosition(inner, {-300, -200});
    ui_space::SetAnchoredPosition(stickRect, {-300, -200});
    stick =
        screen.world
            .BuildObject(
                "move", [&](engine::GameObject& o) { o.AddComponent<FTCJoystick>()->SitOn(screen.Element(stickRect)); })
            ->GetComponent<FTCJoystick>();
  }
  void Make(const std::function<void(FTCDelta&)>& setup = {}, FTCBase* joystick = nullptr) {
    area = &screen.Control<FTCDelta>("move_area", outer, [&](FTCDelta& d) {
      d._joystickRect = &stickRect;
      d._joystick = joystick != nullptr ? joystick : stick;
      d._innerRect = &inner;
      d._outerRect = &outer;
      if (setup) setup(d);
    });
    screen.Frames();
  }
  Vec2 At(Vec2 localYUp) const { return screen.At(outer, localYUp); }
  Vec2 StickAt() const { return ui_space::AnchoredPosition(stickRect); }
};

TEST_F(Area, InitialisationReadsTheRestPositionAndThePlacementArea) {
  Make();
  ExpectNear(area->_originPosition, {-300, -200});
  EXPECT_EQ(area->_inner, (uitk::Rect{-300, -200, 600, 400}));
}

TEST_F(Area, APressInsidePutsTheStickUnderTheFingerAndTheReleasePutsItBack) {
  Make();
  screen.Down(1, At({100, 50}));
  EXPECT_TRUE(area->IsPressed());
  ExpectNear(StickAt(), {100, 50});
  EXPECT_TRUE(stick->IsPressed());
  screen.Frames();
  ExpectNear(stick->Value(), {0, 0}, "the stick starts centred under the finger");

  screen.Move(1, At({100 + 100, 50}));
  screen.Frames();
  ExpectNear(StickAt(), {100, 50}, "the stick does not follow the drag");
  ExpectNear(stick->Value(), {1, 0});

  screen.Up(1, At({200, 50}));
  EXPECT_FALSE(area->IsPressed());
  EXPECT_FALSE(stick->IsPressed());
  ExpectNear(StickAt(), {-300, -200});
}

TEST_F(Area, APressOutsideLandsOnTheBorderAlongTheRayFromTheCentre) {
  Make();
  struct Case {
    Vec2 press;
    Vec2 placed;
  };
  const std::vector<Case> cases = {
      {{0, 500}, {0, 200}},      // straight above the centre: the top edge
      {{0, -450}, {0, -200}},    // straight below: the bottom edge
      {{450, 0}, {300, 0}},      // right
      {{450, 450}, {200, 200}},  // diagonal: the top edge, two thirds along
      {{-450, -100}, {-300, -66.667f}},
  };
  for (const Case& c : cases) {
    screen.Down(1, At(c.press));
    ExpectNear(StickAt(), c.placed, "placed");
    screen.Up(1, At(c.press));
  }
}

TEST_F(Area, ThePlacementAreaFollowsItsLayoutWhenTheWindowChanges) {
  Make();
  inner.sizeDelta = {800, 400};  // a wider window stretched it
  screen.Down(1, At({450, 0}));
  ExpectNear(StickAt(), {450, 0}, "inside the area as it is now");
  EXPECT_EQ(area->_inner, (uitk::Rect{-300, -200, 800, 400}));
}

TEST_F(Area, AFixedJoystickStaysWhereItRests) {
  Make([](FTCDelta& d) { d.fixedJoystick = true; });
  screen.Down(1, At({100, 50}));
  ExpectNear(StickAt(), {-300, -200});
  EXPECT_TRUE(stick->IsPressed());
}

TEST_F(Area, AReleaseNotPressedIsForwardedByTheAreaButIgnoredByTheStick) {
  Make();
  screen.Down(1, At({0, 0}));
  screen.Down(2, At({75, 0}));  // no locking: the second finger takes area and stick
  screen.Move(2, At({150, 0}));
  screen.Frames();
  ExpectNear(stick->Value(), {0.75f, 0});
  screen.Up(1, At({0, 0}));  // releases area and stick; the stick starts its glide
  EXPECT_FALSE(area->IsPressed());
  EXPECT_FALSE(stick->IsPressed());
  screen.Up(2, At({150, 0}));  // the area is not pressed and hands it on anyway
  EXPECT_EQ(area->_lockedEventPointerId, -1);
  screen.Frames();
  ExpectNear(stick->Value(), {0.55f, 0}, "the stick ignored the stray release and keeps gliding");
}

TEST_F(Area, EveryAcceptedReleaseReachesTheJoystick) {
  ReleaseCounter* counter =
      screen.world.BuildObject("counter", [](engine::GameObject& o) { o.AddComponent<ReleaseCounter>(); })
          ->GetComponent<ReleaseCounter>();
  Make({}, counter);
  screen.Down(1, At({0, 0}));
  screen.Down(2, At({10, 0}));
  screen.Up(1, At({0, 0}));
  screen.Up(2, At({10, 0}));
  EXPECT_EQ(counter->ups, 2);
}

TEST_F(Area, WithLockingASecondFingerNeitherMovesNorSteersTheStick) {
  Make([](FTCDelta& d) { d.isLockEventByPointerId = true; });
  stick->isLockEventByPointerId = true;
  screen.Down(1, At({0, 0}));
  screen.Down(2, At({200, 100}));
  screen.Move(2, At({250, 100}));
  screen.Up(2, At({250, 100}));
  screen.Frames();
  ExpectNear(StickAt(), {0, 0});
  EXPECT_TRUE(area->IsPressed());
  EXPECT_TRUE(stick->IsPressed());
  ExpectNear(stick->Value(), {0, 0});
}

TEST_F(Area, DisablingReleasesTheAreaWithoutMovingOrForwarding) {
  Make([](FTCDelta& d) { d.isReleaseWhenDisable = true; });
  screen.Down(1, At({100, 50}));
  area->gameObject().SetActive(false);
  EXPECT_FALSE(area->IsPressed());
  EXPECT_EQ(area->_lockedEventPointerId, -1);
  ExpectNear(StickAt(), {100, 50});
  EXPECT_TRUE(stick->IsPressed());
}

TEST(IntersectionWithRayFromCenter, LeavesTheRectangleWhereTheRayCrossesItsBorder) {
  const uitk::Rect r{0, 0, 4, 2};  // centre (2, 1)
  struct Case {
    Vec2 point;
    Vec2 exit;
  };
  const std::vector<Case> cases = {
      {{2, 5}, {2, 2}},           {{2, -5}, {2, 0}}, {{9, 1}, {4, 1}},
      {{-9, 1}, {0, 1}},          {{6, 3}, {4, 2}},  // the corner: k.x == k.y takes the y edge
      {{8, 2}, {4, 4.0f / 3.0f}},
  };
  for (const Case& c : cases) ExpectNear(FTCDelta::IntersectionWithRayFromCenter(r, c.point), c.exit, "exit");
  EXPECT_EQ(FTCDelta::Abs({-1, 2}), Vec2(1, 2));
  EXPECT_EQ(FTCDelta::Max(r), Vec2(4, 2));
  const Vec2 q = FTCDelta::Divide({1, -1}, {0, 0});
  EXPECT_EQ(q.x, std::numeric_limits<float>::infinity());
  EXPECT_EQ(q.y, -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace skiprock::touch
