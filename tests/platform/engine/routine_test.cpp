/*
 * Drives the World's coroutines frame by frame and checks when waits end, how routines start
 * others, and how they stop, fail or release what they hold. A routine runs inside StartRoutine up
 * to its first co_await and then moves on during Step. The coroutines report through pointers to
 * test locals, which must stay alive while a routine can still write to them. RoutineCount shows
 * whether ended routines were removed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

Routine WaitThenMark(float seconds, float* resumedAt, World& w) {
  co_await WaitSeconds{seconds};
  *resumedAt = w.time();
}

TEST(Routines, AWaitResumesOnTheFirstFrameAtOrPastItsTime) {
  struct Case {
    float frameStep;
    float wait;
  };
  // With 0.3 s frames the wait starts at 0.3 and is due at 2.3; the frame at 2.1 is too early, so
  // it resumes at 2.4.
  for (const Case& c : {Case{0.02f, 2.0f}, Case{0.3f, 2.0f}, Case{1.0f / 60.0f, 2.0f}, Case{0.5f, 0.0f}}) {
    World world;
    world.Step(c.frameStep);
    const float startedAt = world.time();
    float resumedAt = -1.0f;
    world.StartRoutine(WaitThenMark(c.wait, &resumedAt, world));
    float previous = world.time();
    // The limit of 10 s ends the loop if the routine never resumes, and the negative marker then
    // fails the assertion.
    while (resumedAt < 0.0f && world.time() < 10.0f) {
      previous = world.time();
      world.Step(c.frameStep);
    }
    ASSERT_GE(resumedAt, 0.0f) << "never resumed";
    EXPECT_GE(resumedAt, startedAt + c.wait) << "resumed early";
    // With a zero wait, previous equals startedAt, so the strict comparison would not hold.
    if (c.wait > 0.0f) {
      EXPECT_LT(previous, startedAt + c.wait) << "missed the first frame past the wait";
    }
    EXPECT_GT(resumedAt, startedAt) << "a wait always yields at least one frame";
  }
}

Routine Child(int* steps) {
  ++*steps;
  co_await WaitSeconds{1.0f};
  ++*steps;
}

Routine Parent(World& w, int* steps) {
  co_await WaitSeconds{1.0f};
  w.StartRoutine(Child(steps));
}

TEST(Routines, ARoutineStartsAnotherThatRunsAtOnceUntilItsFirstWait) {
  World world;
  int steps = 0;
  world.StartRoutine(Parent(world, &steps));
  for (int i = 0; i < 50; ++i) world.Step(0.02f);
  EXPECT_EQ(steps, 0);
  // Two frames leave room for float rounding around the one second mark. The parent's StartRoutine
  // call runs the child up to its wait, which gives the first increment.
  for (int i = 0; i < 2; ++i) world.Step(0.02f);
  EXPECT_EQ(steps, 1);
  for (int i = 0; i < 60; ++i) world.Step(0.02f);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(world.RoutineCount(), 0u);
}

Routine Forever(int* ticks) {
  for (;;) {
    ++*ticks;
    co_await NextFrame{};
  }
}

TEST(Routines, StoppedWithTheirOwnerOrByHand) {
  World world;
  int owned = 0, free = 0;
  GameObject* owner = world.CreateObject("owner");
  world.StartRoutine(Forever(&owned), owner);
  const RoutineId freeId = world.StartRoutine(Forever(&free));
  world.Step(0.02f);
  world.Destroy(owner);
  world.Step(0.02f);
  // Read after the step, since an owned routine may still be resumed in the frame that removes its
  // owner.
  const int ownedAfterDestroy = owned;
  world.StopRoutine(freeId);
  const int freeAfterStop = free;
  world.Step(0.02f);
  world.Step(0.02f);
  EXPECT_EQ(owned, ownedAfterDestroy);
  EXPECT_EQ(free, freeAfterStop);
  EXPECT_EQ(world.RoutineCount(), 0u);
}

Routine Throws() {
  // Waiting first makes the exception arise inside Step and not inside StartRoutine.
  co_await NextFrame{};
  throw std::runtime_error("boom");
}

TEST(Routines, AFailingRoutineIsLoggedAndEnds) {
  LogCapture capture;
  World world("thrower");
  world.StartRoutine(Throws());
  world.Step(0.02f);
  EXPECT_EQ(capture.Count(LogLevel::Error, "boom", "thrower"), 1u);
  EXPECT_EQ(world.RoutineCount(), 0u);
}

TEST(Routines, WaitUntilResumesWhenItsConditionHolds) {
  World world;
  bool flag = false;
  bool resumed = false;
  // The pointers are parameters, not captures: the lambda object is gone after this statement,
  // while parameters are kept in the coroutine's own frame.
  world.StartRoutine([](bool* f, bool* r) -> Routine {
    WaitUntil set{[f] { return *f; }};
    co_await std::move(set);
    *r = true;
  }(&flag, &resumed));
  world.Step(0.02f);
  world.Step(0.02f);
  EXPECT_FALSE(resumed);
  flag = true;
  world.Step(0.02f);
  EXPECT_TRUE(resumed);
}

Routine HoldWhileWaiting(std::shared_ptr<int> token, bool* resumed) {
  WaitUntil ready{[token] { return *token > 0; }};
  // Moving hands the captured token over, so the condition accounts for one reference; a copy left
  // behind would raise the count to four.
  co_await std::move(ready);
  *resumed = true;
}

TEST(Routines, AWaitConditionOwnsWhatItCapturesExactlyOnce) {
  World world;
  auto token = std::make_shared<int>(0);
  bool resumed = false;
  world.StartRoutine(HoldWhileWaiting(token, &resumed));
  world.Step(0.02f);
  EXPECT_EQ(token.use_count(), 3) << "the test, the routine's parameter and the condition";
  *token = 1;
  // The routine runs to its end here, which destroys its parameter and the condition and leaves
  // the test's reference.
  world.Step(0.02f);
  EXPECT_TRUE(resumed);
  EXPECT_EQ(token.use_count(), 1) << "everything the routine held is released once, not twice";
}

}  // namespace
}  // namespace skiprock::engine
