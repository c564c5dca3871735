// The order of one frame, and the fixed physics tick fed by the frame step.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/engine/world.h"

namespace skiprock::engine {
namespace {

// The hooks below write through this pointer unchecked, so a test points it at its own vector
// before any hook can run and resets it only after the last one.
std::vector<std::string>* gTrace = nullptr;

class Recorder : public Component {
 public:
  void Start() override { gTrace->push_back("start"); }
  void FixedUpdate(float) override { gTrace->push_back("fixed"); }
  void Update(float) override { gTrace->push_back("update"); }
  void LateUpdate(float) override { gTrace->push_back("late"); }
  void OnDestroy() override { gTrace->push_back("destroy"); }
};

class TraceSystem : public WorldSystem {
 public:
  void BeginFrame(float) override { gTrace->push_back("receive"); }
  void FixedStep(float) override { gTrace->push_back("physics"); }
  void EndFrame(float) override { gTrace->push_back("send"); }
};

// Never finishes by itself: it records one entry each time it is resumed, then waits for the next
// frame.
Routine TraceRoutine() {
  for (;;) {
    gTrace->push_back("routine");
    co_await NextFrame{};
  }
}

TEST(FrameOrder, OneFrameRunsItsPhasesInOrder) {
  std::vector<std::string> trace;
  gTrace = &trace;
  World world("w");
  TraceSystem system;
  world.AddSystem(&system);
  GameObject* obj = world.CreateObject("o");
  obj->AddComponent<Recorder>();
  world.StartRoutine(TraceRoutine(), obj);
  // Drops anything recorded during set-up, so the expected list covers exactly one Step.
  trace.clear();

  // A step of exactly one fixed step yields one tick, so "fixed" and "physics" each appear once.
  world.Step(World::kFixedStep);
  EXPECT_EQ(trace,
            (std::vector<std::string>{"receive", "start", "fixed", "physics", "update", "routine", "late", "send"}));

  trace.clear();
  // The object is not removed here but within the next Step. Its routine is still resumed once
  // more there, while Update and LateUpdate are already skipped.
  world.Destroy(obj);
  world.Step(0.001f);  // too short for a physics tick
  EXPECT_EQ(trace, (std::vector<std::string>{"receive", "routine", "destroy", "send"}))
      << "a destroyed object gets no more ticks and is removed before the send";
  // The system is declared after the world and so is destroyed before it; it must be unregistered
  // while both still exist.
  world.RemoveSystem(&system);
  gTrace = nullptr;
}

TEST(FrameOrder, ASystemAddedOrRemovedByAHookChangesOnlyTheNextPass) {
  std::vector<std::string> trace;
  gTrace = &trace;
  // Records its name first and runs the hook afterwards, so a change made by the hook falls in the
  // middle of the BeginFrame pass.
  struct Named : WorldSystem {
    explicit Named(std::string n) : name(std::move(n)) {}
    void BeginFrame(float) override {
      gTrace->push_back(name);
      if (onBegin) onBegin();
    }
    std::string name;
    std::function<void()> onBegin;
  };
  World world("w");
  Named first("first"), second("second"), added("added");
  // Both changes are made while the pass is running: "second" still gets its turn in this frame,
  // and "added" waits for the next one.
  first.onBegin = [&] {
    world.AddSystem(&added);
    world.RemoveSystem(&second);
    first.onBegin = nullptr;
  };
  world.AddSystem(&first);
  world.AddSystem(&second);
  world.Step(0.001f);
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "second"}));
  trace.clear();
  world.Step(0.001f);
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "added"}));
  world.RemoveSystem(&first);
  world.RemoveSystem(&added);
  gTrace = nullptr;
}

TEST(FrameOrder, FixedTicksFollowGameTime) {
  struct Case {
    float frameStep;
    int frames;
    uint64_t expectedTicks;
  };
  // Each case covers one second of game time, which is 50 ticks of 0.02 s. At 0.01 a tick is due
  // every other frame, at 0.05 two or three in one frame, and at 1/60 some frames have none.
  for (const Case& c : {Case{0.02f, 50, 50}, Case{0.01f, 100, 50}, Case{0.05f, 20, 50}, Case{1.0f / 60.0f, 60, 50}}) {
    World world;
    for (int i = 0; i < c.frames; ++i) world.Step(c.frameStep);
    // Float accumulation may leave the last tick one frame late; never more, never fewer than one behind.
    EXPECT_NEAR(static_cast<double>(world.fixedTickCount()), static_cast<double>(c.expectedTicks), 1.0)
        << "frame step " << c.frameStep;
  }
}

TEST(FrameOrder, AStalledFrameRunsABoundedNumberOfTicks) {
  World world;
  // Five seconds would be owed about 250 ticks at 50 a second; the frame runs only as many as the
  // limit allows.
  world.Step(5.0f);
  EXPECT_EQ(world.fixedTickCount(), static_cast<uint64_t>(World::kMaxFixedTicksPerFrame));
  // A step of zero length adds no time, so a tick here could only come from time left over. One is
  // allowed for a remainder.
  world.Step(0.0f);
  EXPECT_LE(world.fixedTickCount(), static_cast<uint64_t>(World::kMaxFixedTicksPerFrame) + 1)
      << "the backlog of a stalled frame is dropped, not replayed";
}

}  // namespace
}  // namespace skiprock::engine
