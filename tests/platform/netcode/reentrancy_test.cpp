// Game code that calls back into the layer from inside the layer's handlers: every kind of handler
// (a copy's spawn hook, a list change, a broadcast body, a value change, a server call body), each
// doing each kind of re-entrant call (stop the layer, despawn or destroy, spawn, a new remote
// call). The layer publishes after its receive loop, so each takes effect at a defined point: a
// stop drops the rest of the frame's events, a despawn drops the rest of that object's events, and
// a spawn or a call simply follows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "net_rig.h"
#include "platform/engine/game_object.h"

namespace skiprock::net::testing {
namespace {

enum class Action { Stop, Despawn, Spawn, Call };

const char* Name(Action a) {
  switch (a) {
    case Action::Stop: return "stop";
    case Action::Despawn: return "despawn";
    case Action::Spawn: return "spawn";
    case Action::Call: return "call";
  }
  return "?";
}

struct Case {
  const char* handler;  ///< the start of the record that triggers the reaction
  Action action;
};

class Reentrancy : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    rig.AddWorld("server");
    rig.AddWorld("client1");
    ASSERT_TRUE(rig.StartServer());
    ASSERT_TRUE(rig.ConnectClient(1));
    client = rig.net(1).LocalClientId();
    ASSERT_TRUE(rig.StepUntil([&] { return rig.PlayerOf(1, client) != nullptr; }));
    TestState::journal = &journal;
  }
  void TearDown() override {
    TestState::react = nullptr;
    TestState::journal = nullptr;
  }
  /// Entries of `world` after the reaction that start with `text`.
  size_t AfterReaction(const std::string& world, const std::string& text) const {
    auto it = std::find(journal.begin(), journal.end(), world + ": REACT");
    if (it == journal.end()) return 0;
    return static_cast<size_t>(std::count_if(
        it, journal.end(), [&](const std::string& line) { return line.starts_with(world + ": " + text); }));
  }
  Rig rig{Link::Memory};
  ClientId client = 0;
  std::vector<std::string> journal;
};

// On the client: a new object arrives with its state, then (in the same packet) a list change, a
// broadcast and a value change about it; one of those handlers reacts.
TEST_P(Reentrancy, OnTheClient) {
  const Case c = GetParam();
  engine::LogCapture log;
  int disconnects = 0;
  rig.net(1).OnClientDisconnected.Subscribe([&](ClientId) { ++disconnects; });
  bool reacted = false;
  TestState::react = [&](TestState& state, const std::string& text) {
    if (reacted || state.world().name() != "client1" || !text.starts_with(c.handler)) return;
    if (state.networkObject()->IsPlayerObject()) return;
    reacted = true;
    journal.push_back("client1: REACT");
    NetworkManager& net = rig.net(1);
    switch (c.action) {
      case Action::Stop: net.Shutdown(); break;
      case Action::Despawn: state.world().Destroy(&state.gameObject()); break;
      case Action::Spawn: state.world().Instantiate(ThingTemplate())->GetComponent<NetworkObject>()->Spawn(); break;
      case Action::Call:
        rig.PlayerOf(1, client)->gameObject().GetComponent<TestState>()->move(engine::Vec3{9, 9, 0});
        break;
    }
  };
  NetworkObject* thing = rig.SpawnThing([](TestState& s) { s.marks.Add(1); });
  {
    engine::World::Scope scope(rig.world(0));
    TestState& s = *thing->gameObject().GetComponent<TestState>();
    s.marks.Add(5);
    s.hit(engine::Vec3{1, 2, 0}, engine::Vec2{3, 4});
    s.count.SetValue(8);
  }
  rig.Step(40);
  ASSERT_TRUE(reacted) << c.handler;
  const char* later[] = {"marks", "hit", "count"};
  switch (c.action) {
    case Action::Stop:
      EXPECT_FALSE(rig.net(1).IsListening());
      EXPECT_EQ(disconnects, 1);
      for (const char* l : later) EXPECT_EQ(AfterReaction("client1", l), 0u) << l << " ran after the stop";
      EXPECT_EQ(rig.net(1).SpawnedCount(), 0u);
      break;
    case Action::Despawn:
      EXPECT_TRUE(rig.net(1).IsListening());
      for (const char* l : later) EXPECT_EQ(AfterReaction("client1", l), 0u) << l << " ran after the destroy";
      EXPECT_EQ(rig.net(1).FindSpawned(thing->Id()), nullptr);
      EXPECT_EQ(rig.net(0).FindSpawned(thing->Id()), thing) << "the server's object is not the client's to end";
      break;
    case Action::Spawn:
      EXPECT_TRUE(log.Contains("only a running server spawns objects", "client1"));
      EXPECT_EQ(rig.StateOf(1, thing->Id())->count.Value(), 8) << "the events after it still ran";
      break;
    case Action::Call:
      EXPECT_THAT(rig.PlayerOf(0, client)->gameObject().GetComponent<TestState>()->calls,
                  ::testing::ElementsAre("move 9 9"));
      EXPECT_EQ(rig.StateOf(1, thing->Id())->count.Value(), 8);
      break;
  }
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode: dropped"), 0u);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.handler) + "_" + Name(info.param.action);
}

INSTANTIATE_TEST_SUITE_P(Handlers, Reentrancy,
                         ::testing::Values(Case{"spawn", Action::Stop}, Case{"spawn", Action::Despawn},
                                           Case{"spawn", Action::Spawn}, Case{"spawn", Action::Call},
                                           Case{"marks", Action::Stop}, Case{"marks", Action::Despawn},
                                           Case{"marks", Action::Spawn}, Case{"marks", Action::Call},
                                           Case{"hit", Action::Stop}, Case{"hit", Action::Despawn},
                                           Case{"hit", Action::Spawn}, Case{"hit", Action::Call},
                                           Case{"count", Action::Stop}, Case{"count", Action::Despawn},
                                           Case{"count", Action::Spawn}, Case{"count", Action::Call}),
                         CaseName);

// On the server: two launch requests of the client arrive in one packet; the first body reacts.
class ServerReentrancy : public Reentrancy {};

TEST_P(ServerReentrancy, InAServerCallBody) {
  const Action action = GetParam().action;
  int disconnects = 0;
  rig.net(1).OnClientDisconnected.Subscribe([&](ClientId) { ++disconnects; });
  NetworkObject* thing = rig.SpawnThing();
  rig.Step(4);
  NetworkObject* player = rig.PlayerOf(0, client);
  bool reacted = false;
  NetworkObjectId spawnedId = 0;
  TestState::react = [&](TestState& state, const std::string& text) {
    if (reacted || state.world().name() != "server" || !text.starts_with("launch")) return;
    reacted = true;
    journal.push_back("server: REACT");
    switch (action) {
      case Action::Stop: rig.net(0).Shutdown(); break;
      case Action::Despawn: player->Despawn(); break;
      case Action::Spawn: spawnedId = rig.SpawnThing()->Id(); break;
      case Action::Call: thing->gameObject().GetComponent<TestState>()->buff(std::string("again")); break;
    }
  };
  {
    engine::World::Scope scope(rig.world(1));
    TestState& mine = *rig.PlayerOf(1, client)->gameObject().GetComponent<TestState>();
    mine.launch(engine::Vec3{1, 0, 0}, engine::Vec3{}, 0, 0);
    mine.launch(engine::Vec3{0, 1, 0}, engine::Vec3{}, 0, 0);
  }
  rig.Step(40);
  ASSERT_TRUE(reacted);
  switch (action) {
    case Action::Stop:
      EXPECT_FALSE(rig.net(0).IsListening());
      EXPECT_EQ(AfterReaction("server", "launch"), 0u) << "the second call ran after the stop";
      EXPECT_EQ(disconnects, 1) << "the client saw the server go";
      break;
    case Action::Despawn:
      EXPECT_EQ(AfterReaction("server", "launch"), 0u) << "the second call ran on a despawned object";
      EXPECT_EQ(rig.PlayerOf(1, client), nullptr);
      break;
    case Action::Spawn:
      EXPECT_EQ(AfterReaction("server", "launch"), 1u);
      EXPECT_NE(rig.Copy(1, spawnedId), nullptr);
      break;
    case Action::Call:
      EXPECT_EQ(AfterReaction("server", "launch"), 1u);
      EXPECT_THAT(rig.StateOf(1, thing->Id())->calls, ::testing::ElementsAre("buff again"));
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Actions, ServerReentrancy,
                         ::testing::Values(Case{"launch", Action::Stop}, Case{"launch", Action::Despawn},
                                           Case{"launch", Action::Spawn}, Case{"launch", Action::Call}),
                         CaseName);

}  // namespace
}  // namespace skiprock::net::testing
