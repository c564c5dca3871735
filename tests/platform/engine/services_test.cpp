// Per-world services: singletons, random numbers, input, logging, the main camera, the frame loop.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "platform/engine/frame_loop.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

// Awake registers the component with its own world and OnDestroy withdraws it. Instance uses
// World::Current() without a null check, so it may be called only while a world is current.
struct Manager : Component {
  static Manager* Instance() { return World::Current()->Singleton<Manager>(); }
  void Awake() override { world().SetSingleton(this); }
  void OnDestroy() override { world().ClearSingleton(this); }
};

TEST(Services, SingletonsResolveThroughTheRunningWorld) {
  World server("server"), client("client");
  Manager* s = server.CreateObject("gm")->AddComponent<Manager>();
  Manager* c = client.CreateObject("gm")->AddComponent<Manager>();
  {
    World::Scope scope(server);
    EXPECT_EQ(Manager::Instance(), s);
  }
  {
    World::Scope scope(client);
    EXPECT_EQ(Manager::Instance(), c);
  }
  // Both scopes have ended, and with no outer scope there is no current world left.
  EXPECT_EQ(World::Current(), nullptr);
}

TEST(Services, RandomIsSeededUniformAndInRange) {
  Random a(42), b(42), other(43);
  std::set<int> seen;
  bool differs = false;
  for (int i = 0; i < 3000; ++i) {
    const int x = a.Range(0, 3);
    EXPECT_EQ(x, b.Range(0, 3));
    differs |= x != other.Range(0, 3);
    seen.insert(x);
    const float f = a.Value();
    // `b` and `other` draw a float too, though it is dropped: `a` has just drawn one, and without
    // the same draw the next Range of `b` would come from another place in the sequence.
    b.Value();
    other.Value();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_EQ(seen, (std::set<int>{0, 1, 2})) << "[a, b) excludes b";
  EXPECT_TRUE(differs);
  // An empty range returns its lower bound.
  EXPECT_EQ(a.Range(5, 5), 5);
  int low = 0;
  for (int i = 0; i < 10000; ++i) low += a.Value() < 0.5f;
  // The expected spread is sqrt(10000 * 0.25) = 50, so 300 is six standard deviations, and the
  // fixed seed makes the count repeatable.
  EXPECT_NEAR(low, 5000, 300);
}

TEST(Services, InputStateHoldsKeysAndAxes) {
  World world;
  world.input().SetKey(Key::W, true);
  world.input().SetAxis("Horizontal", -1.0f);
  EXPECT_TRUE(world.input().GetKey(Key::W));
  EXPECT_FALSE(world.input().GetKey(Key::A));
  EXPECT_EQ(world.input().GetAxis("Horizontal"), -1.0f);
  EXPECT_EQ(world.input().GetAxis("Vertical"), 0.0f);
}

TEST(Services, LogLinesCarryTheirWorldAndLevel) {
  LogCapture capture;
  World world("peer-7");
  {
    World::Scope scope(world);
    Log::Warn("player count over {}", "MaxPlayer");
  }
  Log::Error("outside");
  EXPECT_EQ(capture.Count(LogLevel::Warning, "player count over MaxPlayer", "peer-7"), 1u);
  // The world still exists here, but its scope has ended, so the line must not carry its name. The
  // next check leaves the world out and finds the line.
  EXPECT_EQ(capture.Count(LogLevel::Error, "outside", "peer-7"), 0u);
  EXPECT_EQ(capture.Count(LogLevel::Error, "outside"), 1u);
}

TEST(Services, ALogTailKeepsTheLastLinesOfItsWorldOnly) {
  World world("peer-3");
  World other("peer-4");
  LogTail tail("peer-3", 3);
  for (int i = 0; i < 5; ++i) world.log().Info("line {}", i);
  other.log().Warn("not mine");
  const std::vector<LogLine> lines = tail.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines.front().text, "line 2");
  EXPECT_EQ(lines.back().text, "line 4");
  // The version counts the five lines ever taken in, not the three kept, and the line of peer-4
  // does not move it.
  EXPECT_EQ(tail.Version(), 5u);
}

TEST(Services, EveryWorldHasAMainCamera) {
  World world;
  ASSERT_NE(world.mainCamera(), nullptr);
  EXPECT_NE(world.mainCamera()->GetComponent<Camera>(), nullptr);
}

TEST(Services, FadesRunOverGameTimeAndReportCompletion) {
  World world;
  auto* sprite = world.CreateObject("fx")->AddComponent<SpriteRenderer>();
  bool done = false;
  world.tweens().FadeAlpha(*sprite, 0.0f, 0.5f, [&] { done = true; });
  for (int i = 0; i < 12; ++i) world.Step(0.02f);
  // Twelve steps make 0.24 s of a 0.5 s fade, so alpha is 1 - 0.48 = 0.52. Fourteen more reach
  // 0.52 s, just past the end, where alpha must be exactly 0 and not overshoot below it.
  EXPECT_NEAR(sprite->color.a, 1.0f - 0.24f / 0.5f, 1e-4f);
  EXPECT_FALSE(done);
  for (int i = 0; i < 14; ++i) world.Step(0.02f);
  EXPECT_TRUE(done);
  EXPECT_EQ(sprite->color.a, 0.0f);
}

TEST(Services, TheSpeedFactorRunsMoreFramesOfTheSameStep) {
  struct StepProbe : Component {
    // The extremes start out of range so that the first Update sets both; if they end up equal,
    // every frame had the same step.
    float minDt = 1e9f, maxDt = 0.0f;
    void Update(float dt) override {
      minDt = std::min(minDt, dt);
      maxDt = std::max(maxDt, dt);
    }
  };
  World world;
  auto* probe = world.CreateObject("probe")->AddComponent<StepProbe>();
  FrameLoopOptions options;
  options.speed = 1000.0;
  // The stop flag stays false, so this limit is what ends the run. Two seconds in 120 frames means
  // a step of 1/60 s, whatever the speed.
  options.maxGameSeconds = 2.0;
  ASSERT_EQ(options.Validate(), std::nullopt);
  std::atomic<bool> stop{false};
  const uint64_t frames = FrameLoop(options).Run({&world}, stop);
  EXPECT_EQ(frames, 120u);
  EXPECT_EQ(probe->minDt, options.frameStep);
  EXPECT_EQ(probe->maxDt, options.frameStep);
  FrameLoopOptions bad;
  bad.speed = 0.0;
  EXPECT_NE(bad.Validate(), std::nullopt);
}

}  // namespace
}  // namespace skiprock::engine
