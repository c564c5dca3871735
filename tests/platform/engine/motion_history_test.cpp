// Where moving pictures are drawn between the world's steps: fixed ticks and frame steps
// interpolated a fixed delay behind the moment of drawing, positions received drawn at an even
// pace, things that appear or jump drawn as they do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "platform/engine/motion_history.h"
#include "platform/engine/motion_trail.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpeed = 10.0f;  // units a second

TEST(MotionTrail, PlaceAtAnyMoment) {
  MotionTrail trail;
  trail.Reset({1.0, {0.0f, 0.0f}});
  trail.Push({2.0, {10.0f, 0.0f}});
  trail.Push({3.0, {10.0f, 20.0f}, true});  // a jump
  struct Case {
    double time;
    Vec2 expected;
  };
  for (const Case& c : std::vector<Case>{{0.5, {0, 0}},
                                         {1.0, {0, 0}},
                                         {1.25, {2.5f, 0}},
                                         {2.0, {10, 0}},
                                         {2.99, {10, 0}},  // a jump is not a slide
                                         {3.0, {10, 20}},
                                         {9.0, {10, 20}}}) {
    const Vec2 at = trail.At(c.time);
    EXPECT_NEAR(at.x, c.expected.x, 1e-5) << c.time;
    EXPECT_NEAR(at.y, c.expected.y, 1e-5) << c.time;
  }
}

TEST(MotionTrail, KeepsTheNewestPlacesInOrder) {
  MotionTrail trail;
  trail.Reset({0.0, {0.0f, 0.0f}});
  for (int i = 1; i < 20; ++i) trail.Push({i * 1.0, {static_cast<float>(i), 0.0f}});
  ASSERT_EQ(trail.size(), MotionTrail::kCapacity);
  EXPECT_EQ(trail.oldest().time, 20.0 - MotionTrail::kCapacity);
  EXPECT_EQ(trail.newest().time, 19.0);
  trail.Push({19.0, {99.0f, 0.0f}});  // the same moment again: the newer place wins
  EXPECT_EQ(trail.size(), MotionTrail::kCapacity);
  EXPECT_EQ(trail.newest().position.x, 99.0f);
}

// Moves its object along x at a constant speed, in fixed ticks or in frame steps.
class TickMover : public Component {
 public:
  void FixedUpdate(float dt) override {
    const Vec3 p = gameObject().position();
    gameObject().SetPosition({p.x + kSpeed * dt, p.y, p.z});
  }
};
class StepMover : public Component {
 public:
  int standSteps = 0;  ///< frame steps it stands still first
  void Update(float dt) override {
    if (standSteps-- > 0) return;
    const Vec3 p = gameObject().position();
    gameObject().SetPosition({p.x + kSpeed * dt, p.y, p.z});
  }
};

GameObject* Picture(World& world, const char* name) {
  GameObject* go = world.CreateObject(name);
  go->AddComponent<SpriteRenderer>()->sprite = "textures/ball/ball_1";
  return go;
}

// A window's frames at moments that fall anywhere between two steps, two frames a step (120 Hz).
constexpr double kLeads[][2] = {{0.0, 0.5}, {0.3, 0.95}, {0.1, 0.7}, {0.45, 0.55}};

TEST(MotionHistory, DrawsWhatMovesInTicksAndStepsWhereItWasAFixedDelayAgo) {
  World world;
  World::Scope scope(world);
  auto& motion = world.Service<MotionHistory>();
  GameObject* ball = Picture(world, "ball");
  ball->AddComponent<TickMover>();
  GameObject* base = Picture(world, "base");
  base->AddComponent<StepMover>();

  // Both start at x = 0 at game time 0, so x = speed * (the moment it is drawn at).
  const double tickDelay = World::kFixedStep + kStep;
  std::optional<float> lastBall;
  int frames = 0;
  for (int step = 1; step <= 120; ++step) {
    world.Step(kStep);
    for (int i = 0; i < 2; ++i, ++frames) {
      const double lead = kLeads[step % std::size(kLeads)][i] * kStep;
      motion.SetLead(lead);
      const double now = step * static_cast<double>(kStep) + lead;
      if (now < tickDelay + 0.05) continue;
      const auto b = motion.DrawnPosition(*ball);
      const auto s = motion.DrawnPosition(*base);
      ASSERT_TRUE(b && s) << step;
      EXPECT_NEAR(b->x, kSpeed * (now - tickDelay), 2e-3) << "step " << step << " lead " << lead;
      EXPECT_NEAR(s->x, kSpeed * (now - kStep), 2e-3) << "step " << step << " lead " << lead;
      if (lastBall) {
        EXPECT_GT(b->x, *lastBall) << "every frame a new place";
      }
      lastBall = b->x;
    }
  }
  EXPECT_GT(ball->position().x, kSpeed * 1.9f) << "the world itself moved on undisturbed";
}

TEST(MotionHistory, WhatAppearsShowsWithoutStandingAtItsStartAndAJumpIsDrawnAsOne) {
  World world;
  World::Scope scope(world);
  auto& motion = world.Service<MotionHistory>();
  for (int i = 0; i < 10; ++i) world.Step(kStep);

  GameObject* burst = Picture(world, "burst");  // stands where it is made
  burst->SetPosition({5.0f, 0.0f, 0.0f});
  GameObject* ball = Picture(world, "ball");  // sets off at once
  ball->SetPosition({-5.0f, 0.0f, 0.0f});
  ball->AddComponent<TickMover>();
  EXPECT_FALSE(motion.DrawnPosition(*burst)) << "made between steps: not yet";
  world.Step(kStep);
  ASSERT_TRUE(motion.DrawnPosition(*burst)) << "a still thing shows at once";
  EXPECT_EQ(motion.DrawnPosition(*burst)->x, 5.0f);
  std::vector<float> ball_x;
  for (int i = 0; i < 8; ++i) {
    if (const auto p = motion.DrawnPosition(*ball)) ball_x.push_back(p->x);
    world.Step(kStep);
  }
  ASSERT_GE(ball_x.size(), 4u);
  EXPECT_LE(ball_x.size(), 7u) << "a moving thing waits for its moment";
  EXPECT_NEAR(ball_x.front(), -5.0f, kSpeed * kStep) << "and then shows from its start";
  for (size_t i = 1; i < ball_x.size(); ++i) EXPECT_GT(ball_x[i], ball_x[i - 1]) << "moving from the first frame";

  burst->SetPosition({50.0f, 0.0f, 0.0f});  // handed out again, far away: moved in a step
  burst->AddComponent<StepMover>()->standSteps = 1000;
  std::vector<float> drawn;
  for (int i = 0; i < 6; ++i) {
    world.Step(kStep);
    drawn.push_back(motion.DrawnPosition(*burst)->x);
  }
  for (float x : drawn) EXPECT_TRUE(x == 5.0f || x == 50.0f) << "no slide across the field: " << x;
  EXPECT_EQ(drawn.back(), 50.0f);

  burst->SetActive(false);
  world.Step(kStep);
  burst->SetActive(true);
  EXPECT_FALSE(motion.DrawnPosition(*burst)) << "switched on again between steps: not yet";
  world.Step(kStep);
  EXPECT_TRUE(motion.DrawnPosition(*burst)) << "and once sampled again, at once";
}

TEST(MotionHistory, AThingThatStoodStillSetsOffFromWhereItStood) {
  World world;
  World::Scope scope(world);
  auto& motion = world.Service<MotionHistory>();
  GameObject* base = Picture(world, "base");
  base->AddComponent<StepMover>()->standSteps = 30;
  for (int step = 1; step <= 60; ++step) {
    world.Step(kStep);
    motion.SetLead(0.5 * kStep);
    const auto drawn = motion.DrawnPosition(*base);
    if (!drawn) continue;
    // One step and the lead behind: the first move (at the end of step 31) shows half way into it.
    const float expected = std::max(0.0f, kSpeed * kStep * (static_cast<float>(step - 31) + 0.5f));
    EXPECT_NEAR(drawn->x, expected, 1e-4) << "step " << step;
  }
}

// A base moved by someone else: positions sent at 30 Hz, moving 0.2 units each, arriving a frame
// early or late now and then.
TEST(MotionHistory, PositionsReceivedUnevenlyAreDrawnAtAnEvenPace) {
  World world;
  World::Scope scope(world);
  auto& motion = world.Service<MotionHistory>();
  GameObject* base = Picture(world, "base");
  GameObject* label = world.CreateObject("name", base);
  label->SetLocalPosition({0.0f, 2.0f, 0.0f});
  label->AddComponent<TextLabel>()->text = "玩家2";

  // Steps between arrivals: two on average, never early or late by more than one.
  const int gaps[] = {2, 2, 1, 3, 2, 2, 3, 1, 2, 2, 1, 2, 3, 2};
  Vec3 sent{};
  std::vector<float> drawn;
  int step = 0;
  for (int round = 0; round < 6; ++round) {
    for (int gap : gaps) {
      for (int i = 0; i < gap; ++i) {
        world.Step(kStep);
        ++step;
        if (step > 30) drawn.push_back(motion.DrawnPosition(*base)->x);
      }
      const Vec3 before = sent;
      sent.x += 0.2f;
      // Where the world's own follower puts the object is not where it is drawn.
      base->SetPosition({sent.x - 0.1f, 0.0f, 0.0f});
      motion.Received(*base, before, sent);
    }
  }
  ASSERT_GT(drawn.size(), 100u);
  // 0.2 units per 1/30 s: 0.1 a frame. Raw arrivals would make it 0, 0.2 or 0.3 in one frame.
  for (size_t i = 1; i < drawn.size(); ++i) {
    const float pace = drawn[i] - drawn[i - 1];
    EXPECT_GT(pace, 0.07f) << "frame " << i;
    EXPECT_LT(pace, 0.13f) << "frame " << i;
  }
  const Vec3 shown = *motion.DrawnPosition(*base);
  EXPECT_LT(sent.x - shown.x, 0.2f * 2.0f + 0.2f) << "at most about two intervals behind";
  EXPECT_NEAR(motion.DrawnPosition(*label)->x - shown.x, 0.0f, 1e-4) << "what it carries goes along";
  EXPECT_NEAR(motion.DrawnPosition(*label)->y, 2.0f, 1e-4);
}

TEST(MotionHistory, AReceivedThingThatStoodStillSetsOffWithoutSliding) {
  World world;
  World::Scope scope(world);
  auto& motion = world.Service<MotionHistory>();
  GameObject* base = Picture(world, "base");
  Vec3 sent{};
  auto send = [&](float dx) {
    const Vec3 before = sent;
    sent.x += dx;
    motion.Received(*base, before, sent);
  };
  for (int i = 0; i < 20; ++i) {
    world.Step(kStep);
    if (i % 2 == 1) send(0.2f);
  }
  for (int i = 0; i < 60; ++i) world.Step(kStep);  // it stands for a second
  const float stood = motion.DrawnPosition(*base)->x;
  EXPECT_FLOAT_EQ(stood, sent.x);

  std::vector<float> drawn;
  for (int i = 0; i < 20; ++i) {
    world.Step(kStep);
    if (i % 2 == 1) send(0.2f);
    drawn.push_back(motion.DrawnPosition(*base)->x);
  }
  float previous = stood;
  for (float x : drawn) {
    EXPECT_LE(x - previous, 0.15f) << "sets off at its pace, not with a leap over the pause";
    EXPECT_GE(x, previous);
    previous = x;
  }
  EXPECT_GT(previous, stood + 1.0f);
}

}  // namespace
}  // namespace skiprock::engine
