// The engine's safety rails: the exception boundary of a frame, the bounded catch-up of the frame
// pacing, and the log throttle.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/engine/frame_pacer.h"
#include "platform/engine/log_throttle.h"
#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

// Each flag makes one hook throw, and each hook throws a different type, so the frame's boundary
// meets three standard exceptions and a plain int. `updates` is raised before the throw, so a
// failing Update still counts.
struct Thrower : Component {
  bool inStart = false, inUpdate = false, inFixed = false, inLate = false;
  int updates = 0;
  void Start() override {
    if (inStart) throw std::runtime_error("start broke");
  }
  void Update(float) override {
    ++updates;
    if (inUpdate) throw std::out_of_range("update broke");
  }
  void FixedUpdate(float) override {
    if (inFixed) throw std::logic_error("fixed broke");
  }
  void LateUpdate(float) override {
    if (inLate) throw 42;  // not even an exception type
  }
};

struct Counter : Component {
  int updates = 0, lates = 0;
  void Update(float) override { ++updates; }
  void LateUpdate(float) override { ++lates; }
};

TEST(ExceptionBoundary, AThrowingHookIsLoggedAndTheFrameGoesOn) {
  LogCapture log;
  World world("w");
  Thrower* bad = world.CreateObject("bad")->AddComponent<Thrower>();
  bad->inStart = bad->inUpdate = bad->inFixed = bad->inLate = true;
  Counter* good = world.CreateObject("good")->AddComponent<Counter>();
  bool routineRan = false;
  // The flag comes in as a parameter, not a capture: the lambda object dies at the end of this
  // statement, while the coroutine resumes in a later Step. A reference parameter lives in the
  // coroutine frame and stays bound to routineRan.
  world.StartRoutine([](bool& ran) -> Routine {
    co_await NextFrame{};
    ran = true;
  }(routineRan));

  for (int i = 0; i < 3; ++i) ASSERT_NO_THROW(world.Step(0.02f));

  EXPECT_EQ(good->updates, 3) << "later components of the same pass still run";
  EXPECT_EQ(good->lates, 3);
  EXPECT_EQ(bad->updates, 3) << "a started component whose Start threw is still ticked";
  EXPECT_TRUE(routineRan);
  struct Expected {
    const char* line;
  };
  for (const Expected& e :
       {Expected{"Start of bad failed: start broke"}, Expected{"Update of bad failed: update broke"},
        Expected{"FixedUpdate of bad failed: fixed broke"}, Expected{"LateUpdate of bad failed: unknown error"}}) {
    // The hooks go on throwing over three frames, so the check asks for at least one line, not an
    // exact number.
    EXPECT_GE(log.Count(LogLevel::Error, e.line, "w"), 1u) << e.line;
  }
}

TEST(FramePacer, AShortLagIsCaughtUpAndALongStallRunsLate) {
  constexpr double kFps = 64.0;  // binary fractions keep the figures exact
  FramePacer pacer(kFps, 16);    // a quarter of a second of backlog
  uint64_t frames = 0;
  // Due is asked again before each frame, so after a stall it must keep giving the same total for
  // the same wall time, or this loop would run past the bounded backlog.
  auto runDue = [&](double wall) {
    while (frames < pacer.Due(wall, frames)) ++frames;
  };
  for (int i = 0; i <= 64; ++i) runDue(i / kFps);
  EXPECT_EQ(frames, 65u) << "on time: frame 0 at 0 s, then one every 1/64 s";
  // Frame 80 falls due at 80/64 = 1.25 s, so frames 65 to 80 are waiting: 16, exactly the backlog
  // limit.
  runDue(1.25);
  EXPECT_EQ(frames, 81u) << "16 frames late: all caught up";
  // A stall of 228 s: only the bounded backlog runs at once, not 228 s of match.
  runDue(229.25);
  EXPECT_EQ(frames, 81u + 16u);
  for (int i = 1; i <= 64; ++i) runDue(229.25 + i / kFps);
  EXPECT_EQ(frames, 81u + 16u + 64u) << "paced again from the stall on: the match runs late";
  // Without the stall, frame 161 would be due at 161/64 = 2.515625 s. It is now due at 230.265625
  // s, which is 227.75 s later: the 228 s stall less the quarter second caught up.
  EXPECT_DOUBLE_EQ(pacer.NextFrameAt(frames), 230.25 + 1.0 / kFps);
}

struct ThrottleStep {
  float now;
  bool allowed;
  uint64_t held;  ///< when allowed
};

// The steps share one throttle, so their order matters. `held` starts at 99 so that a first
// allowed call which leaves it unset cannot pass for a count of 0; on refused steps it is not
// compared.
void ExpectSteps(LogThrottle& throttle, std::initializer_list<ThrottleStep> steps) {
  uint64_t held = 99;
  for (const ThrottleStep& s : steps) {
    EXPECT_EQ(throttle.Allow(s.now, held), s.allowed) << "at " << s.now;
    if (s.allowed) {
      EXPECT_EQ(held, s.held) << "at " << s.now;
    }
  }
}

TEST(LogThrottle, OneLinePerIntervalCountingWhatItHeldBack) {
  LogThrottle throttle(1.0f);
  // The interval is inclusive: 1.0 passes and reports the two lines refused at 0.1 and 0.9. The
  // last step moves the clock back from 7.0 to 0.2, and the line must pass rather than wait for
  // the old time to return.
  ExpectSteps(throttle, {{0.0f, true, 0},
                         {0.1f, false, 0},
                         {0.9f, false, 0},
                         {1.0f, true, 2},
                         {1.5f, false, 0},
                         {7.0f, true, 1},
                         {0.2f, true, 0}});
}

TEST(LogThrottle, ABurstPassesThenASteadyRate) {
  LogThrottle throttle(LogThrottle::Policy{3.0f, 2.0f});
  ExpectSteps(throttle, {{0.0f, true, 0},
                         {0.0f, true, 0},
                         {0.1f, true, 0},
                         {0.2f, false, 0},
                         {0.4f, false, 0},
                         {0.6f, true, 2},
                         {0.7f, false, 0},
                         {10.0f, true, 1},
                         {10.0f, true, 0},
                         {10.0f, true, 0},
                         {10.0f, false, 0}});
}

}  // namespace
}  // namespace skiprock::engine
