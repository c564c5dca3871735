// The battle screen's real sticks on a client of a real match: pointer events go through the
// stage's event system into the touch controls, and the input controller reads them.
#include "ui/battle_sticks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/uitk/button.h"
#include "platform/uitk/stage.h"
#include "touch/ftc_delta.h"
#include "touch/ftc_joystick.h"
#include "ui/ui_player.h"

namespace skiprock::ui {
namespace {

using engine::PointerPhase;
using engine::Vec2;
using engine::Vec3;
using game::testing::MatchHarness;
using game::testing::Peer;

void ExpectDirections(const std::vector<Vec3>& actual, const std::vector<Vec3>& expected) {
  // Stops this helper before it reads past the shorter list, but a fatal check in a helper does
  // not end the calling test. Only x and y are compared.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 0.01f) << "launch " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 0.01f) << "launch " << i;
  }
}

class BattleSticksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &match_.StartServer();
    client_ = &match_.AddClient("client");
    stage_.SetWindowSize({1280, 720});
    view_ = stage_.root().Add<uitk::Node>("battle_view");
    view_->MakeFullScreen();
    hudButton_ = view_->Add<uitk::Button>("btn_auto");
    // Anchor and pivot are both the bottom left corner, as y runs downward here, so the button
    // fills that corner of the window.
    hudButton_->rect().anchorMin = hudButton_->rect().anchorMax = {0.0f, 1.0f};
    hudButton_->rect().pivot = {0.0f, 1.0f};
    hudButton_->SetSize({200, 200});  // over the movement stick's resting place
    client_->In([&] {
      // The keyboard test depends on this: without defined axes the W key would have nothing to
      // move the stick through.
      client_->world->inputAxes().Define(engine::InputAxes::Standard());
      sticks_ = BattleSticks::Build(*view_, *client_->scene.uiPlayer);
      controller_ = client_->scene.uiPlayer->AddComponent<UIPlayer>();
      sticks_.Drive(*controller_);
    });
    // The player does not exist until the client has joined, and the lines below use it, so a
    // failed wait has to stop here.
    ASSERT_TRUE(match_.StepUntil(
        [&] { return client_->gm().OwnerPlayer != nullptr && client_->gm().GameStatus == game::GameStatus::Playing; }));
    Frames(3);
    player_ = client_->gm().OwnerPlayer;
    // Client and server each have their own object for the same player, and the shared id is the
    // way from one to the other.
    onServer_ = server_->In([&] { return server_->gm().GetPlayerFromId(player_->PlayerId()); });
    // Given on the server's copy, with two frames after it before a test begins.
    server_->In([&] { onServer_->energy.SetValue(100); });
    Frames(2);
  }

  /// One frame of the client as the window runs it: the screens take the pointers, then the world steps.
  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) {
      client_->In([&] { stage_.Update(MatchHarness::kFrame, client_->world->input()); });
      match_.Step();
    }
  }
  // Queues the event and does nothing else until the next Frames call, where the stage takes it.
  // Several events pushed in a row are handled within one frame.
  void Pointer(int id, PointerPhase phase, Vec2 at) { client_->world->input().PushPointer({id, phase, at}); }
  Vec2 FireCentre() const { return sticks_.layer->FindPath("fire_stick")->rect().ScreenPivot(); }
  Vec2 MoveStickCentre() const { return sticks_.layer->FindPath("move_area/move_stick")->rect().ScreenPivot(); }
  /// A full deflection in window pixels (the stick's radius).
  float Radius() const { return BattleSticksLayout::kStick * 0.5f * stage_.scale(); }

  // Counts the client's calls to launch, while Sent reads the directions that went out. Both work
  // from log text, so rewording those lines breaks the tests.
  size_t Asked() const { return log_.Count("SendBallFromPlayer", "client"); }
  /// The directions of the launches sent to the server, in order.
  std::vector<Vec3> Sent() const {
    std::vector<Vec3> dirs;
    const std::string head = "launch ball dir:(";
    for (const engine::LogLine& line : log_.Lines()) {
      // Searching backwards from position 0 can match only at the start, so this keeps the
      // client's lines that begin with head.
      if (line.logger != "client" || line.text.rfind(head, 0) != 0) continue;
      Vec3 d;
      // A line that does not yield all three numbers is left out, which a test then sees as a
      // launch too few.
      if (std::sscanf(line.text.c_str() + head.size(), "%f, %f, %f", &d.x, &d.y, &d.z) == 3) dirs.push_back(d);
    }
    return dirs;
  }
  Vec3 Base() const { return player_->gameObject().position(); }

  // Declared first, so it is already recording while the match is built and is destroyed after it.
  engine::LogCapture log_;
  MatchHarness match_;
  uitk::Stage stage_;
  Peer* server_ = nullptr;
  Peer* client_ = nullptr;
  uitk::Node* view_ = nullptr;
  uitk::Button* hudButton_ = nullptr;
  BattleSticks sticks_;
  UIPlayer* controller_ = nullptr;
  game::Player* player_ = nullptr;
  game::Player* onServer_ = nullptr;
};

TEST_F(BattleSticksTest, ATapFiresOneBallAlongThePreviousAim) {
  // The starting aim points up the field. The test relies on it, as the tap below must leave it
  // unchanged.
  ASSERT_EQ(controller_->_lastAim, Vec2(0, 1));
  // A fifth of the radius is a deflection of 0.2, too small to set a new aim, so the launch goes
  // along (0, 1).
  const Vec2 near = FireCentre() + Vec2{Radius() * 0.2f, 0};  // well inside 0.5
  Pointer(0, PointerPhase::Down, near);
  Frames();
  EXPECT_TRUE(sticks_.fire->IsPressed());
  Pointer(0, PointerPhase::Up, near);
  Frames(10);
  EXPECT_EQ(Asked(), 1u);
  ExpectDirections(Sent(), {{0, 1, 0}});
}

TEST_F(BattleSticksTest, HoldingFiresNothingAndTheReleaseFiresAlongTheDrag) {
  struct Case {
    Vec2 drag;  // window pixels per radius, y down as on screen
    Vec3 launched;
  };
  // World y runs up and window y down, so the sign of y turns over. The last drag, two radii each
  // way, goes beyond the stick and still launches with length 1.
  const std::vector<Case> cases = {
      {{1, 0}, {1, 0, 0}},
      {{0, -1}, {0, 1, 0}},  // up on the screen is up in the world
      {{-2, 2}, {-0.70710677f, -0.70710677f, 0}},
  };
  for (const Case& c : cases) {
    const size_t before = Asked();
    Pointer(0, PointerPhase::Down, FireCentre());
    Pointer(0, PointerPhase::Move, FireCentre() + c.drag * Radius());
    // Long enough for a shot to show up if holding fired any. The launch is due only after the
    // lift.
    Frames(30);
    EXPECT_EQ(Asked(), before) << "holding fires nothing";
    Pointer(0, PointerPhase::Up, FireCentre() + c.drag * Radius());
    Frames(15);
    EXPECT_EQ(Asked(), before + 1);
  }
  std::vector<Vec3> expected;
  for (const Case& c : cases) expected.push_back(c.launched);
  ExpectDirections(Sent(), expected);
}

TEST_F(BattleSticksTest, AFlickInsideOneFrameFiresAlongItsDrag) {
  Pointer(0, PointerPhase::Down, FireCentre());
  Pointer(0, PointerPhase::Move, FireCentre() + Vec2{Radius(), 0});
  Pointer(0, PointerPhase::Up, FireCentre() + Vec2{Radius(), 0});
  Frames(15);
  EXPECT_FALSE(sticks_.fire->IsPressed());
  ExpectDirections(Sent(), {{1, 0, 0}});
  // Two flicks between two frames are two launches.
  for (Vec2 drag : {Vec2{0, -1}, Vec2{-1, 0}}) {
    // Both flicks are queued before the next frame, so together they make one launch, along the
    // second drag to the left. With the flick before them, that makes the two counted below.
    Pointer(0, PointerPhase::Down, FireCentre());
    Pointer(0, PointerPhase::Move, FireCentre() + drag * Radius());
    Pointer(0, PointerPhase::Up, FireCentre() + drag * Radius());
  }
  Frames(15);
  EXPECT_EQ(Asked(), 2u) << "a frame launches at most once; the second flick's aim is the one kept";
  ExpectDirections(Sent(), {{1, 0, 0}, {-1, 0, 0}});
}

TEST_F(BattleSticksTest, AutoFireRunsWhileTheStickIsHeld) {
  // Set on the client's own game manager. Without it, holding the stick fires nothing.
  client_->gm().SetIsAuto(true);
  Pointer(0, PointerPhase::Down, FireCentre());
  Pointer(0, PointerPhase::Move, FireCentre() + Vec2{Radius(), 0});
  Frames(60);
  EXPECT_TRUE(sticks_.fire->IsPressed());
  // The first and the last direction are compared, not the number between them, so the test does
  // not depend on the exact rate of fire.
  const std::vector<Vec3> sent = Sent();
  ASSERT_GE(sent.size(), 2u) << "auto-fire goes on while the stick is held";
  // The press frame's auto-fire test runs before that frame's aim: the first goes the old way.
  ExpectDirections({sent.front(), sent.back()}, {{0, 1, 0}, {1, 0, 0}});
}

TEST_F(BattleSticksTest, TheMovementStickAppearsUnderTheFingerAndMovesTheBase) {
  // Kept from before the touch, to compare with the place the stick goes back to.
  const Vec2 rest = MoveStickCentre();
  const Vec2 press{400, 300};
  Pointer(1, PointerPhase::Down, press);
  Frames();
  EXPECT_TRUE(sticks_.moveArea->IsPressed());
  // The stick's centre jumps to the finger, so the press itself is no deflection and the drag
  // below is measured from it.
  EXPECT_NEAR(MoveStickCentre().x, press.x, 0.01f);
  EXPECT_NEAR(MoveStickCentre().y, press.y, 0.01f);

  const Vec3 start = Base();
  Pointer(1, PointerPhase::Move, press + Vec2{0, -Radius()});  // up on the screen
  Frames(20);
  EXPECT_GT(Base().y, start.y + 0.5f) << "the base goes up the field";
  // The drag is straight up, so any sideways drift would mean that the stick's centre was not
  // under the finger.
  EXPECT_NEAR(Base().x, start.x, 1e-3f);
  EXPECT_EQ(controller_->_lastAim, Vec2(0, 1));

  Pointer(1, PointerPhase::Up, press + Vec2{0, -Radius()});
  Frames();
  EXPECT_FALSE(sticks_.move->IsPressed());
  // Compared exactly: the stick returns to its resting place itself, not merely near it.
  EXPECT_EQ(MoveStickCentre(), rest);
}

TEST_F(BattleSticksTest, BothSticksAtOnceMoveAndAimIndependently) {
  Pointer(1, PointerPhase::Down, {300, 400});
  Pointer(1, PointerPhase::Move, Vec2{300, 400} + Vec2{Radius(), 0});
  Pointer(0, PointerPhase::Down, FireCentre());
  Pointer(0, PointerPhase::Move, FireCentre() + Vec2{0, Radius()});
  // The events above are still waiting in the queue, so this is the position before any movement.
  const Vec3 start = Base();
  Frames(10);
  EXPECT_GT(Base().x, start.x) << "moving right";
  // The drag is downward on the screen, hence (0, -1). It differs from the movement to the right,
  // so the check can tell which stick set the aim.
  EXPECT_EQ(controller_->_lastAim, Vec2(0, -1)) << "the fire stick's aim wins";
  Pointer(0, PointerPhase::Up, FireCentre() + Vec2{0, Radius()});
  Frames(15);
  ExpectDirections(Sent(), {{0, -1, 0}});
}

TEST_F(BattleSticksTest, TheHudStaysAboveTheSticksAndTheRestingStickShowsTheKeys) {
  // 50 pixels from the left and 30 from the bottom, where the button and the touch area overlap.
  const Vec2 onButton{50, 690};
  EXPECT_EQ(stage_.Pick(onButton), hudButton_) << "a button over the touch area takes the touch";
  EXPECT_EQ(stage_.Pick({400, 300}), sticks_.moveArea);
  EXPECT_EQ(stage_.Pick(FireCentre()), sticks_.fire);

  // No pointer is down, so the stick is free to follow the key.
  client_->world->input().SetKey(engine::Key::W, true);
  // The axis rises over several frames, so the value needs time to pass 0.9.
  Frames(30);
  EXPECT_GT(sticks_.move->Value().y, 0.9f);
  const Vec2 thumb = sticks_.layer->FindPath("move_area/move_stick/move_thumb")->rect().ScreenPivot();
  // A smaller y is higher on the screen: the thumb must sit at least nine tenths of a radius above
  // the stick's centre.
  EXPECT_LT(thumb.y, MoveStickCentre().y - Radius() * 0.9f) << "the thumb shows the key, drawn upward";
}

}  // namespace
}  // namespace skiprock::ui
