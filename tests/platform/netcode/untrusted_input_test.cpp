// Every byte from the network is untrusted: malformed, unknown, out-of-range or non-finite input is
// dropped with a (rate-limited) warning and counted, and the receiving world stays as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "net_rig.h"
#include "platform/engine/game_object.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net::testing {
namespace {

using protocol::MessageType;

std::vector<uint8_t> Message(MessageType type, const std::vector<uint8_t>& body) {
  Writer w;
  w.WriteU8(static_cast<uint8_t>(type));
  w.WriteVarU32(static_cast<uint32_t>(body.size()));
  w.WriteBytes(body);
  return w.bytes();
}

std::vector<uint8_t> Addressed(uint32_t object, uint8_t behaviour, const std::vector<uint8_t>& rest) {
  Writer w;
  w.WriteVarU32(object);
  w.WriteU8(behaviour);
  w.WriteBytes(rest);
  return w.bytes();
}

std::vector<uint8_t> Call(uint32_t rpc, const std::vector<uint8_t>& args) {
  Writer w;
  w.WriteU32(rpc);
  w.WriteBytes(args);
  return w.bytes();
}

template <class... Args>
std::vector<uint8_t> ArgBytes(const Args&... args) {
  Writer w;
  detail::WriteArgs(w, args...);
  return w.bytes();
}

/// The state of a TestState as a spawn carries it; `tweak` may spoil it.
std::vector<uint8_t> TestStateBytes(int32_t count = 7, uint8_t flag = 0) {
  Writer w;
  w.WriteI32(count);
  w.WriteF32(1.5f);
  w.WriteU8(flag);
  w.WriteU8(3);
  w.WriteVec2({});
  w.WriteVec3({});
  w.WriteI16(0);
  w.WriteU8(0);
  w.WriteVarU32(0);  // marks: empty
  return w.bytes();
}

std::vector<uint8_t> ChildStateBytes() {
  Writer w;
  w.WriteI32(1);
  return w.bytes();
}

std::vector<uint8_t> SpawnBody(uint32_t id, uint32_t templateId, const std::vector<std::vector<uint8_t>>& states,
                               engine::Vec3 position = {}, uint8_t flags = 0) {
  Writer w;
  w.WriteVarU32(id);
  w.WriteU32(templateId);
  w.WriteVarU64(0);
  w.WriteU8(flags);
  w.WriteVec3(position);
  w.WriteF32(0);
  w.WriteU8(static_cast<uint8_t>(states.size()));
  for (const auto& s : states) {
    w.WriteVarU32(static_cast<uint32_t>(s.size()));
    w.WriteBytes(s);
  }
  return w.bytes();
}

class UntrustedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.AddWorld("server");
    rig.AddWorld("client1");
    ASSERT_TRUE(rig.StartServer());
    ASSERT_TRUE(rig.ConnectClient(1));
    thing = rig.SpawnThing([](TestState& s) { s.marks.Add(1); });
    ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).SpawnedCount() == 2; }));
    client = rig.net(1).LocalClientId();
    player = rig.PlayerOf(0, client)->Id();
  }

  /// Sends raw packets from world `from` to its peer (the server, or client 1) and lets them land.
  void SendRaw(size_t from, const std::vector<std::vector<uint8_t>>& packets) {
    NetworkManager& n = rig.net(from);
    const ConnectionId connection = n.ConnectionOf(from == 0 ? client : kServerClientId);
    for (const auto& p : packets) ASSERT_TRUE(n.transport()->Send(connection, p));
    rig.Step(3);
  }
  /// Lets the warning rate limit refill, so that each case below gets its own line.
  void Rest() { rig.Step(90); }

  Rig rig{Link::Memory};
  NetworkObject* thing = nullptr;
  ClientId client = 0;
  NetworkObjectId player = 0;
};

struct Case {
  const char* name;
  std::vector<uint8_t> packet;
};

TEST_F(UntrustedInput, TheServerDropsAndCountsEachBadMessageAndCarriesOn) {
  const std::vector<uint8_t> launch = ArgBytes(engine::Vec3{1, 0, 0}, engine::Vec3{}, int32_t{0}, int32_t{0});
  std::vector<uint8_t> shortLaunch(launch.begin(), launch.end() - 1);
  std::vector<uint8_t> longLaunch = launch;
  longLaunch.push_back(0);
  std::vector<uint8_t> nanLaunch = launch;
  const auto nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  std::memcpy(nanLaunch.data(), &nan, 4);
  Writer secondConnect;
  secondConnect.WriteU32(1);
  secondConnect.WriteVarU32(0);

  const std::vector<Case> cases = {
      {"type 0", {0, 0}},
      {"unknown type 200", {200, 1, 0}},
      {"length beyond the packet", {9, 50, 1, 2}},
      {"length varint that never ends", {9, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"server call cut in its address", Message(MessageType::ServerRpc, {0x81})},
      {"server call cut in its id", Message(MessageType::ServerRpc, Addressed(player, 0, {1, 2}))},
      {"unknown object", Message(MessageType::ServerRpc, Addressed(99999, 0, Call(kLaunchRpc, launch)))},
      {"component out of range", Message(MessageType::ServerRpc, Addressed(player, 9, Call(kLaunchRpc, launch)))},
      {"unknown call id", Message(MessageType::ServerRpc, Addressed(player, 0, Call(12345, launch)))},
      {"a broadcast id as a server call", Message(MessageType::ServerRpc, Addressed(player, 0, Call(kBuffRpc, {0})))},
      {"arguments one byte short", Message(MessageType::ServerRpc, Addressed(player, 0, Call(kLaunchRpc, shortLaunch)))},
      {"arguments one byte long", Message(MessageType::ServerRpc, Addressed(player, 0, Call(kLaunchRpc, longLaunch)))},
      {"NaN argument", Message(MessageType::ServerRpc, Addressed(player, 0, Call(kLaunchRpc, nanLaunch)))},
      {"a spawn from a client", Message(MessageType::Spawn, SpawnBody(77, ThingTemplate().Id(), {}))},
      {"a list change from a client", Message(MessageType::ListChange, Addressed(thing->Id(), 0, {7, 0, 1}))},
      {"a second connect request", Message(MessageType::ConnectRequest, secondConnect.bytes())},
      {"a packet over 64 KiB", std::vector<uint8_t>(protocol::kMaxPacketBytes + 1, 0)},
  };
  engine::LogCapture log;
  TestState& server = *thing->gameObject().GetComponent<TestState>();
  const size_t objects = rig.world(0).ObjectCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t dropped = rig.net(0).CountersFor(client).dropped;
    Rest();
    log.Clear();
    SendRaw(1, {c.packet});
    EXPECT_EQ(rig.net(0).CountersFor(client).dropped, dropped + 1);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode: dropped", "server"), 1u);
    EXPECT_EQ(rig.world(0).ObjectCount(), objects);
    EXPECT_EQ(rig.net(0).SpawnedCount(), 2u);
    EXPECT_TRUE(rig.StateOf(0, player)->calls.empty());
  }
  EXPECT_EQ(server.marks.Count(), 1);
  // The connection still works.
  SendRaw(1, {Message(MessageType::ServerRpc, Addressed(player, 0, Call(kLaunchRpc, launch)))});
  EXPECT_EQ(rig.StateOf(0, player)->calls.size(), 1u);
}

TEST_F(UntrustedInput, AGoodMessageAfterABadOneInTheSamePacketStillRuns) {
  const std::vector<uint8_t> move = ArgBytes(engine::Vec3{9, 9, 0});
  std::vector<uint8_t> packet = Message(MessageType::ServerRpc, Addressed(99999, 0, Call(kMoveRpc, move)));
  const auto good = Message(MessageType::ServerRpc, Addressed(player, 0, Call(kMoveRpc, move)));
  packet.insert(packet.end(), good.begin(), good.end());
  SendRaw(1, {packet});
  EXPECT_EQ(rig.StateOf(0, player)->place.Value(), (engine::Vec3{9, 9, 0}));
  EXPECT_EQ(rig.net(0).CountersFor(client).dropped, 1u);
}

TEST_F(UntrustedInput, WarningsAreRateLimitedSoGarbageCannotFloodTheLog) {
  engine::LogCapture log;
  std::vector<uint8_t> flood;
  for (int i = 0; i < 500; ++i) {
    flood.push_back(200);
    flood.push_back(0);
  }
  SendRaw(1, {flood});
  EXPECT_EQ(rig.net(0).CountersFor(client).dropped, 500u);
  const size_t warned = log.Count(engine::LogLevel::Warning, "netcode: dropped", "server");
  EXPECT_GE(warned, 1u);
  EXPECT_LE(warned, 21u);
  // Later garbage is reported again, with the number of lines held back meanwhile.
  rig.Step(120);
  SendRaw(1, {{200, 0}});
  EXPECT_TRUE(log.Contains("similar lines were held back", "server"));
}

TEST_F(UntrustedInput, AClientDropsBadMessagesFromTheServerAndKeepsItsWorldWhole) {
  const uint32_t thingTemplate = ThingTemplate().Id();
  const NetworkObjectId id = thing->Id();
  const auto good = SpawnBody(500, thingTemplate, {TestStateBytes(), ChildStateBytes()});
  auto withTrailing = good;
  withTrailing.push_back(0);
  Writer nanDelta;
  nanDelta.WriteU8(1);  // speed
  nanDelta.WriteU32(std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()));
  Writer approvedAgain;
  approvedAgain.WriteVarU64(5);

  const std::vector<Case> cases = {
      {"unknown template", Message(MessageType::Spawn, SpawnBody(501, 0x1234, {TestStateBytes(), ChildStateBytes()}))},
      {"one component too few", Message(MessageType::Spawn, SpawnBody(502, thingTemplate, {TestStateBytes()}))},
      {"a state that does not decode", Message(MessageType::Spawn, SpawnBody(503, thingTemplate, {TestStateBytes(7, 2), ChildStateBytes()}))},
      {"a state with a byte too many", Message(MessageType::Spawn, SpawnBody(504, thingTemplate, {TestStateBytes(), {1, 0, 0, 0, 9}}))},
      {"a NaN position", Message(MessageType::Spawn, SpawnBody(505, thingTemplate, {TestStateBytes(), ChildStateBytes()}, {NAN, 0, 0}))},
      {"unknown flags", Message(MessageType::Spawn, SpawnBody(506, thingTemplate, {TestStateBytes(), ChildStateBytes()}, {}, 0x80))},
      {"trailing bytes", Message(MessageType::Spawn, withTrailing)},
      {"an id that exists", Message(MessageType::Spawn, SpawnBody(id, thingTemplate, {TestStateBytes(), ChildStateBytes()}))},
      {"a delta for an unknown object", Message(MessageType::Delta, Addressed(4242, 0, {0, 1, 0, 0, 0}))},
      {"a delta for a field that is a list", Message(MessageType::Delta, Addressed(id, 0, {7, 0}))},
      {"a delta for a field that does not exist", Message(MessageType::Delta, Addressed(id, 0, {40, 0}))},
      {"a delta with an infinite float", Message(MessageType::Delta, Addressed(id, 0, nanDelta.bytes()))},
      {"a delta without values", Message(MessageType::Delta, Addressed(id, 0, {}))},
      {"a list removal out of range", Message(MessageType::ListChange, Addressed(id, 0, {7, 3, 5, 0}))},
      {"a list removal of a value that is not there", Message(MessageType::ListChange, Addressed(id, 0, {7, 2, 0, 9}))},
      {"a list insert past the end", Message(MessageType::ListChange, Addressed(id, 0, {7, 1, 2, 9}))},
      {"an unknown list operation", Message(MessageType::ListChange, Addressed(id, 0, {7, 9, 0}))},
      {"a list change for a variable", Message(MessageType::ListChange, Addressed(id, 0, {0, 0, 1}))},
      {"a despawn of an unknown object", Message(MessageType::Despawn, {0x99, 0x01})},
      {"an unknown broadcast", Message(MessageType::ClientRpc, Addressed(id, 0, Call(31337, {})))},
      {"a broadcast with a bad string", Message(MessageType::ClientRpc, Addressed(id, 0, Call(kBuffRpc, {1, 9, 0, 0, 0})))},
      {"a second approval", Message(MessageType::Approved, approvedAgain.bytes())},
      {"a server call from the server", Message(MessageType::ServerRpc, Addressed(id, 0, Call(kMoveRpc, {})))},
  };
  engine::LogCapture log;
  TestState* copy = rig.StateOf(1, id);
  const auto eventsBefore = copy->events;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t dropped = rig.net(1).CountersFor(kServerClientId).dropped;
    const size_t objects = rig.world(1).ObjectCount();
    Rest();
    log.Clear();
    SendRaw(0, {c.packet});
    EXPECT_EQ(rig.net(1).CountersFor(kServerClientId).dropped, dropped + 1);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode: dropped", "client1"), 1u);
    EXPECT_EQ(rig.world(1).ObjectCount(), objects) << "a refused spawn leaves nothing behind";
    EXPECT_EQ(rig.net(1).SpawnedCount(), 2u);
    EXPECT_TRUE(rig.net(1).IsListening());
  }
  EXPECT_EQ(copy->events, eventsBefore);
  EXPECT_EQ(copy->speed.Value(), 1.5f);
  EXPECT_THAT(copy->marks.Values(), ::testing::ElementsAre(1));
  EXPECT_EQ(rig.net(1).LocalClientId(), client);

  // The hand-made spawn itself is sound: it is accepted.
  SendRaw(0, {Message(MessageType::Spawn, good)});
  ASSERT_NE(rig.Copy(1, 500), nullptr);
  EXPECT_EQ(rig.StateOf(1, 500)->count.Value(), 7);
}

TEST_F(UntrustedInput, ABadConnectRequestIsDroppedAndTheConnectionTimesOut) {
  engine::LogCapture log;
  // A raw endpoint that connects but speaks nonsense.
  auto raw = rig.memory().CreateTransport();
  rig.net(0).settings().approvalTimeoutSeconds = 1.0f;
  ASSERT_TRUE(raw->Connect("127.0.0.1", rig.net(0).ListeningPort()));
  std::vector<TransportEvent> events;
  ConnectionId connection = 0;
  for (int i = 0; i < 10 && connection == 0; ++i) {
    rig.Step();
    raw->Poll(rig.world(0).time(), events);
    for (auto& e : events) {
      if (e.type == TransportEvent::Type::Connected) connection = e.connection;
    }
  }
  ASSERT_NE(connection, 0u);
  raw->Send(connection, Message(MessageType::ConnectRequest, {1, 0}));  // truncated version
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    rig.Step();
    events.clear();
    raw->Poll(rig.world(0).time(), events);
    for (auto& e : events) closed |= e.type == TransportEvent::Type::Disconnected;
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(log.Contains("dropped a connect request", "server"));
  EXPECT_TRUE(log.Contains("did not complete its approval", "server"));
  EXPECT_EQ(rig.net(0).ConnectedClientIds().size(), 1u);
}

}  // namespace
}  // namespace skiprock::net::testing
