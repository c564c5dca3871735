// The registry by scene-object name and the base's hooks, with controls built in a real world.
#include "touch/ftc_input.h"

#include <gtest/gtest.h>

#include "platform/engine/log.h"
#include "touch/ftc_button.h"
#include "touch/ftc_delta.h"
#include "touch/ftc_joystick.h"
#include "touch_screen.h"

namespace skiprock::touch {
namespace {

using engine::Vec2;
using testing::TouchScreen;

// Counts its hooks.
class CountingControl : public FTCBase {
 public:
  // Public, because the hooks that raise these counts are protected and a test can only read the
  // result.
  int initialized = 0;
  int updates = 0;

 protected:
  void OnInitialize() override { ++initialized; }
  void OnUpdate(float /*dt*/) override { ++updates; }
};

struct Registry : ::testing::Test {
  TouchScreen screen;
  // Bound by a call on screen, so screen has to stay declared above it. It sits in the middle of
  // the window, about 67 pixels wide and high (100 design units times 2/3).
  uitk::RectTransform& rect = screen.Rect({0.5f, 0.5f}, {100, 100});
  engine::LogCapture log;
};

// A name has one entry. A second control that brings the same name logs a warning and stays out of
// the registry, yet its destruction still removes the entry the first one holds.
TEST_F(Registry, TheFirstControlKeepsADuplicateNameAndDestroyingEitherFreesIt) {
  FTCJoystick& first = screen.Control<FTCJoystick>("stick", rect);
  FTCJoystick& second = screen.Control<FTCJoystick>("stick", rect);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "FTCInput control : stick already exists"), 1u);
  EXPECT_EQ(FTCInput::Get<FTCJoystick>("stick"), &first);

  screen.world.Destroy(&second.gameObject());
  screen.Frames();
  EXPECT_THROW(FTCInput::Get<FTCJoystick>("stick"), FTCKeyNotFound) << "the later control frees the name too";

  // The first control is alive but no longer registered, so the third takes the name. Destroying
  // the first then drops the third's entry: removal goes by name, not by which control is stored.
  FTCJoystick& third = screen.Control<FTCJoystick>("stick", rect);
  EXPECT_EQ(FTCInput::Get<FTCJoystick>("stick"), &third);
  screen.world.Destroy(&first.gameObject());
  screen.Frames();
  EXPECT_THROW(FTCInput::Get<FTCJoystick>("stick"), FTCKeyNotFound);
}

TEST_F(Registry, GetOfAnUnknownNameFailsAndOfAnotherTypeGivesNothing) {
  screen.Control<FTCButton>("fire", rect);
  // Caught by hand to compare the whole message, and through std::out_of_range, so code that
  // catches the standard type sees this error too.
  try {
    FTCInput::Get<FTCButton>("nobody");
    ADD_FAILURE() << "expected a key-not-found error";
  } catch (const std::out_of_range& error) {
    EXPECT_STREQ(error.what(), "ETCInput : nobody doesn't exist");
  }
  // A name that exists under another type gives null instead of throwing, so a caller has two
  // failures to handle. Asking for the base type finds any control.
  EXPECT_EQ(FTCInput::Get<FTCJoystick>("fire"), nullptr);
  EXPECT_NE(FTCInput::Get<FTCBase>("fire"), nullptr);
}

TEST_F(Registry, GetAllTakesASnapshotOfOneType) {
  FTCButton& a = screen.Control<FTCButton>("a", rect);
  FTCButton& b = screen.Control<FTCButton>("b", rect);
  screen.Control<FTCJoystick>("c", rect);
  // The map is a copy, but the pointers in it are the controls themselves.
  const auto buttons = FTCInput::GetAll<FTCButton>();
  EXPECT_EQ(buttons, (std::map<std::string, FTCButton*>{{"a", &a}, {"b", &b}}));
  EXPECT_TRUE(FTCInput::GetAll<FTCDelta>().empty());
  screen.Control<FTCButton>("d", rect);
  EXPECT_EQ(buttons.size(), 2u) << "the snapshot does not follow the registry";
}

TEST_F(Registry, AControlRegistersWhenFirstActiveAndLeavesWithItsWorld) {
  {
    TouchScreen other;
    uitk::RectTransform& r = other.Rect({0.5f, 0.5f}, {10, 10});
    other.world.BuildObject("hidden", [&](engine::GameObject& o) {
      // Must come before AddComponent: on an active object the control would register at once, and
      // the lookup below would not throw.
      o.SetActive(false);
      o.AddComponent<FTCButton>()->SitOn(other.Element(r));
    });
    EXPECT_THROW(FTCInput::Get<FTCButton>("hidden"), FTCKeyNotFound);
    other.world.FindRoot("hidden")->SetActive(true);
    EXPECT_NE(FTCInput::Get<FTCButton>("hidden"), nullptr);
  }
  EXPECT_THROW(FTCInput::Get<FTCButton>("hidden"), FTCKeyNotFound) << "no entry outlives its control";
}

TEST_F(Registry, InitializeRunsOnceAtTheFirstFrameAndUpdateOnlyWhileActive) {
  CountingControl& control = screen.Control<CountingControl>("counter", rect);
  EXPECT_EQ(control.initialized, 0);
  // Three frames give three updates, so the first update runs in the same frame as the
  // initialisation.
  screen.Frames(3);
  EXPECT_EQ(control.initialized, 1);
  EXPECT_EQ(control.updates, 3);
  control.gameObject().SetActive(false);
  // These two frames add nothing while the object is off, so the total is 3 + 0 + 1 = 4, and
  // switching it on again does not initialise it a second time.
  screen.Frames(2);
  control.gameObject().SetActive(true);
  screen.Frames();
  EXPECT_EQ(control.initialized, 1);
  EXPECT_EQ(control.updates, 4);
}

TEST_F(Registry, AButtonIsHeldFromDownToUpWherever) {
  FTCButton& button = screen.Control<FTCButton>("button", rect);
  screen.Down(1, screen.At(rect, {10, 10}));
  EXPECT_TRUE(button.IsPressed());
  // Window pixels near the top left corner, far outside the rectangle in the middle.
  screen.Move(1, {5, 5});
  EXPECT_TRUE(button.IsPressed()) << "dragged off, still held";
  screen.Up(1, {5, 5});
  EXPECT_FALSE(button.IsPressed());
  // Switched off while held: no new press, but the lift still lets go.
  screen.Down(0, screen.At(rect, {0, 0}));
  button.gameObject().SetActive(false);
  screen.Up(0, screen.At(rect, {0, 0}));
  EXPECT_FALSE(button.IsPressed());
  screen.Down(0, screen.At(rect, {0, 0}));
  EXPECT_FALSE(button.IsPressed());
}

}  // namespace
}  // namespace skiprock::touch
