// The input controller on a client of a real match: what each control does to the local player.
#include "ui/ui_player.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "touch/joystick_input.h"

namespace skiprock::ui {
namespace {

using engine::Key;
using engine::Vec2;
using engine::Vec3;
using game::testing::MatchHarness;
using game::testing::Peer;

constexpr float kStep = 5.0f * MatchHarness::kFrame;  // one frame at full speed

// Runs a dedicated server and one client, with the controller on the client wired to two sticks
// that the tests set directly. `log_` is declared before `match_`, so it captures from before the
// match exists until after it is destroyed.
class UIPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    match_.StartServer();
    client_ = &match_.AddClient("client");
    controller_ = client_->In([&] { return client_->scene.uiPlayer->AddComponent<UIPlayer>(); });
    controller_->moveButton = &move_;
    controller_->shootButton = &fire_;
    // Has to be read before the match is stepped, because the first activation overwrites the aim.
    // The member starts at (9, 9), so a later (0, 0) can only have come from the controller.
    aimBeforeActivation_ = controller_->_lastAim;
    ASSERT_TRUE(match_.StepUntil(
        [&] { return client_->gm().OwnerPlayer != nullptr && client_->gm().GameStatus == game::GameStatus::Playing; }));
    match_.Step(3);  // the base bricks reach the client's map
  }

  game::Player& player() { return *client_->gm().OwnerPlayer; }
  Vec3 Position() { return player().gameObject().position(); }
  void Frames(int n = 1) { match_.Step(n); }
  // `held` is the complete set of movement keys: all four are let go first, so Keys({}) releases
  // everything.
  void Keys(std::initializer_list<Key> held) {
    engine::InputState& input = client_->world->input();
    for (Key k : {Key::W, Key::A, Key::S, Key::D}) input.SetKey(k, false);
    for (Key k : held) input.SetKey(k, true);
  }
  /// Launch requests the local player made (each call of SendBallFromPlayer logs one line).
  size_t Asked() const { return log_.Count("SendBallFromPlayer", "client"); }
  /// The directions of the launches that went to the server, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> dirs;
    const std::string head = "launch ball dir:";
    for (const engine::LogLine& line : log_.Lines()) {
      // rfind with position 0 matches only at the start of the line, making this a prefix test.
      // What remains after the prefix is the direction text, which tests compare with
      // engine::ToString.
      if (line.logger == "client" && line.text.rfind(head, 0) == 0) dirs.push_back(line.text.substr(head.size()));
    }
    return dirs;
  }
  /// Holds the fire stick at `aim` for a few frames, then lets it go and runs the release frame.
  void Shoot(Vec2 aim, int holdFrames = 3) {
    fire_.Press(aim);
    Frames(holdFrames);
    fire_.Release();
    // The launch happens on the first frame that finds the stick let go after a held one, so
    // without this step nothing would be fired yet.
    Frames();
  }

  engine::LogCapture log_;
  MatchHarness match_;
  Peer* client_ = nullptr;
  touch::VirtualJoystick move_;
  touch::VirtualJoystick fire_;
  UIPlayer* controller_ = nullptr;
  Vec2 aimBeforeActivation_{9, 9};
};

// Compares x and y only; z is ignored.
void ExpectNear(Vec3 actual, Vec3 expected, const std::string& what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
}

TEST_F(UIPlayerTest, FirstActivationAimsUpAndLaterActivationsKeepTheAim) {
  EXPECT_EQ(aimBeforeActivation_, Vec2(0, 0));
  EXPECT_EQ(controller_->_lastAim, Vec2(0, 1));
  ASSERT_NE(player().aimLine, nullptr);
  EXPECT_TRUE(player().aimLine->activeSelf());
  EXPECT_NEAR(player().aimLine->rotation(), 90.0f, 1e-3f);

  Keys({Key::D});
  Frames();
  // The key is let go before the controller is switched off and on, so the aim seen afterwards is
  // a remembered one and not a fresh one from D.
  Keys({});
  ASSERT_EQ(controller_->_lastAim, Vec2(1, 0));
  client_->scene.uiPlayer->SetActive(false);
  Frames();
  client_->scene.uiPlayer->SetActive(true);
  Frames();
  EXPECT_EQ(controller_->_lastAim, Vec2(1, 0)) << "only the first activation resets the aim";
  EXPECT_NEAR(player().aimLine->rotation(), 0.0f, 1e-3f);
}

TEST_F(UIPlayerTest, RefreshesTheEnergyDisplayEveryFrame) {
  const auto& pips = player()._energyBalls;
  ASSERT_FALSE(pips.empty());
  // Lighting every pip first means those above the energy level are dark afterwards only if the
  // frame refreshed them.
  for (engine::GameObject* pip : pips) pip->SetActive(true);
  Frames();
  // Integer division, one pip per full 20 energy: 50 gives 2, so pips 0 and 1 are lit and the rest
  // are dark.
  const int lit = player().energy.Value() / 20;
  for (size_t i = 0; i < pips.size(); ++i) EXPECT_EQ(pips[i]->activeSelf(), static_cast<int>(i) < lit) << "pip " << i;
}

TEST_F(UIPlayerTest, HoldingTheFireStickLaunchesNothingAndTheReleaseLaunchesOnce) {
  fire_.Press({1, 0});
  Frames(20);
  EXPECT_EQ(Asked(), 0u) << "holding does not fire";
  EXPECT_EQ(controller_->_lastAim, Vec2(1, 0));
  EXPECT_TRUE(controller_->_isPressedLastFrame);
  fire_.Release();
  Frames();
  EXPECT_EQ(Asked(), 1u);
  Frames(10);
  EXPECT_EQ(Asked(), 1u) << "one release, one launch";
  EXPECT_EQ(Sent(), std::vector<std::string>{engine::ToString(Vec3(1, 0, 0))});
  EXPECT_EQ(controller_->_lastAim, Vec2(1, 0)) << "the aim stays after the release";
}

// The second shot has |x| + |y| = 0.4, too little to aim, so it reuses (0, -1) from the first. It
// is still held for one frame, because a release counts only after a frame that saw the stick
// pressed.
TEST_F(UIPlayerTest, ATapLaunchesAlongThePreviousAim) {
  Shoot({0, -1});
  // Pressed and let go without ever passing the threshold.
  Shoot({0.2f, 0.2f}, 1);
  EXPECT_EQ(Asked(), 2u);
  EXPECT_EQ(Sent(), (std::vector<std::string>{engine::ToString(Vec3(0, -1, 0)), engine::ToString(Vec3(0, -1, 0))}));
}

TEST_F(UIPlayerTest, TheFireStickAimsOnlyBeyondTheDiamondThreshold) {
  struct Case {
    Vec2 stick;
    bool aims;
  };
  // The test is on |x| + |y|, not on the length: (0.3, 0.3) is shorter than 0.5 but aims.
  for (const Case& c : {Case{{0.3f, 0.3f}, true}, Case{{0.45f, 0.0f}, false}, Case{{0.26f, -0.26f}, true},
                        Case{{-0.2f, 0.25f}, false}}) {
    // Each case starts from the same aim, so one that should not aim cannot pass on a value left
    // by the case before.
    controller_->_lastAim = {0, 1};
    fire_.Press(c.stick);
    Frames();
    EXPECT_EQ(controller_->_lastAim, c.aims ? c.stick : Vec2(0, 1)) << c.stick.x << ", " << c.stick.y;
    fire_.Release();
    Frames();
  }
}

TEST_F(UIPlayerTest, TheReleaseFrameLaunchesAlongTheAimFromBeforeThatFramesMoves) {
  fire_.Press({1, 0});
  Frames(2);
  fire_.Release();
  // Both sticks change before the same frame, which exposes the order inside it: the launch reads
  // the old aim (1, 0), and only then does movement set it to (0, 1).
  move_.Press({0, 1});
  const Vec3 before = Position();
  Frames();
  EXPECT_EQ(Sent(), std::vector<std::string>{engine::ToString(Vec3(1, 0, 0))});
  EXPECT_EQ(controller_->_lastAim, Vec2(0, 1)) << "the movement stick aims after the launch";
  ExpectNear(Position(), before + Vec3(0, kStep, 0), "the base moved in the same frame");
}

TEST_F(UIPlayerTest, AutoFireRunsWhileTheStickIsHeldAndTheReleaseFrameOnlyLaunchesOnce) {
  game::GameManager& gm = client_->gm();
  gm.SetIsAuto(true);
  gm.SetIsSendingFire(true);  // an auto launch in flight holds the next one back
  fire_.Press({1, 0});
  Frames(3);
  ASSERT_EQ(Asked(), 0u);

  gm.SetIsSendingFire(false);
  Frames();
  EXPECT_EQ(Asked(), 1u) << "the auto-fire test ran while the stick was held";
  EXPECT_TRUE(gm.IsSendingFire());

  // Clearing the flag would let auto-fire launch on the next frame. It stays false after the
  // release, which shows that the second request came from the release alone, since an auto launch
  // sets it.
  gm.SetIsSendingFire(false);
  fire_.Release();
  Frames();
  EXPECT_EQ(Asked(), 2u) << "the release launches and the auto-fire test does not run on that frame";
  EXPECT_FALSE(gm.IsSendingFire());
  EXPECT_EQ(Sent().size(), 2u);
}

// Each axis adds up separately: W and S cancel, while A beats D instead of cancelling it. The sum
// is used as it is, so W+A moves a full step on both axes and the aim becomes (-1, 1), not a unit
// vector.
TEST_F(UIPlayerTest, KeysMoveWithoutNormalisingAndAWinsOverD) {
  struct Case {
    std::initializer_list<Key> keys;
    Vec2 move;  // in units of one full-speed frame
    const char* what;
  };
  const Case cases[] = {
      {{Key::W}, {0, 1}, "W"},
      {{Key::W, Key::A}, {-1, 1}, "W+A: sqrt(2) times faster"},
      {{Key::S, Key::D}, {1, -1}, "S+D"},
      {{Key::A, Key::D}, {-1, 0}, "A+D: left"},
      {{Key::W, Key::S, Key::D}, {1, 0}, "W+S+D: right only"},
  };
  for (const Case& c : cases) {
    Keys(c.keys);
    // Measured again for each case, because the base keeps the distance covered by the earlier
    // ones.
    const Vec3 before = Position();
    Frames();
    ExpectNear(Position(), before + Vec3(c.move.x * kStep, c.move.y * kStep, 0), c.what);
    EXPECT_EQ(controller_->_lastAim, c.move) << c.what << ": the keys aim along their sum";
  }
  Keys({});
}

TEST_F(UIPlayerTest, WAndSTogetherNeitherMoveNorAim) {
  // An aim the keys cannot produce, so finding it unchanged proves that the zero sum of W and S
  // was not stored.
  controller_->_lastAim = {0.6f, 0.8f};
  Keys({Key::W, Key::S});
  const Vec3 before = Position();
  Frames();
  Keys({});
  ExpectNear(Position(), before, "W+S");
  EXPECT_EQ(controller_->_lastAim, Vec2(0.6f, 0.8f));
}

TEST_F(UIPlayerTest, TheMovementStickMovesAtMostFullSpeedAndOnlyWhenHeldOut) {
  // This deflection has length 1, so the base covers exactly one full step, split 0.6 and 0.8
  // between the axes.
  move_.Press({0.6f, -0.8f});
  Vec3 before = Position();
  Frames();
  ExpectNear(Position(), before + Vec3(0.6f * kStep, -0.8f * kStep, 0), "full deflection");
  EXPECT_EQ(controller_->_lastAim, Vec2(0.6f, -0.8f));

  move_.Press({0.3f, 0.1f});  // held, but inside the diamond: the keys decide, and none is held
  before = Position();
  Frames();
  ExpectNear(Position(), before, "a small deflection does not move");
  EXPECT_EQ(controller_->_lastAim, Vec2(0.6f, -0.8f));

  // A alone would move the base left, so a purely upward step shows that the key was ignored and
  // not added to the stick.
  Keys({Key::A});  // the held-out stick wins over the keys
  move_.Press({0, 1});
  before = Position();
  Frames();
  Keys({});
  ExpectNear(Position(), before + Vec3(0, kStep, 0), "stick over keys");
}

TEST_F(UIPlayerTest, ALetGoMovementStickKeepsAimingWhileItGlidesBack) {
  move_.Press({0, 1});
  Frames();
  const Vec3 released = Position();
  // On the way back to the centre the stick is no longer held but still beyond the threshold.
  for (float y : {0.9f, 0.7f, 0.55f}) {
    // Sets position and held state separately. Aiming looks at the position alone, while moving
    // also needs the stick to be held, so the aim follows 0.9, 0.7 and 0.55 and the base stays
    // put. At 0.3 the stick is inside the threshold, which leaves 0.55 as the last aim.
    move_.Set(false, {0, y});
    Frames();
    EXPECT_EQ(controller_->_lastAim, Vec2(0, y));
  }
  move_.Set(false, {0, 0.3f});
  Frames();
  move_.Release();
  Frames();
  EXPECT_EQ(controller_->_lastAim, Vec2(0, 0.55f)) << "the centre does not clear the aim";
  ExpectNear(Position(), released, "a let-go stick does not move the base");
  EXPECT_TRUE(player().aimLine->activeSelf());
}

// Every input is given a direction other than up: D and the movement stick point right, the fire
// stick left. An aim still at (0, 1), the value set on activation, therefore shows that none of
// them was acted on.
TEST(UIPlayerOnServer, ADedicatedServerHasNoLocalPlayerAndTheControllerDoesNothing) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().OwnerPlayer != nullptr; }));
  ASSERT_TRUE(server.scene.uiPlayer->activeInHierarchy()) << "the server's start switches the controller on";
  touch::VirtualJoystick move, fire;
  UIPlayer* controller = server.In([&] { return server.scene.uiPlayer->AddComponent<UIPlayer>(); });
  controller->moveButton = &move;
  controller->shootButton = &fire;
  server.world->input().SetKey(Key::D, true);
  move.Press({1, 0});
  fire.Press({-1, 0});
  match.Step(5);
  // The release is part of the check, since letting go is what launches on a client; holding alone
  // would log no request there either.
  fire.Release();
  match.Step(5);
  EXPECT_EQ(controller->_lastAim, Vec2(0, 1));
  EXPECT_FALSE(controller->_isPressedLastFrame);
  EXPECT_EQ(log.Count("SendBallFromPlayer", "server"), 0u);
}

}  // namespace
}  // namespace skiprock::ui
