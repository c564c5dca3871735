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
#include "platform/netcode/messages.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net::testing {
namespace {

using protocol::ItemKind;
using protocol::MessageType;
using Bytes = std::vector<uint8_t>;

// Takes the left side by value and appends to that copy. It joins a record's head to its item, and
// also whole messages into one packet.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

/// A message of any type with any body, framed: for what no sender would write.
Bytes Message(MessageType type, const Bytes& body) {
  // The frame is a type byte, the body's length as a varint, then the body. The length is always
  // that of the body given, so a case that needs a wrong length spells out its bytes instead.
  Writer w;
  w.WriteU8(static_cast<uint8_t>(type));
  w.WriteVarU32(static_cast<uint32_t>(body.size()));
  w.WriteBytes(body);
  return w.TakeBytes();
}

template <class M>
Bytes Body(M m) {
  // Gives the bare body without type or length, so that it can be nested inside another body or
  // framed by Message().
  Writer w;
  msg::Write(w, std::move(m));
  return w.TakeBytes();
}

Bytes Item(ItemKind kind, uint8_t behaviour, const Bytes& body) { return Body(msg::Item{kind, behaviour, -1, body}); }
/// A call item that names its call by id.
Bytes CallItem(uint8_t behaviour, uint32_t rpc, const Bytes& args) {
  return Item(ItemKind::Call, behaviour, Body(msg::CallItem{protocol::kCallIdFollows, rpc, args}));
}
// Bit n of the mask stands for field n in the order TestState declares them: bit 0 is count, bit 1
// is speed, and bit 7 is marks, which is a list and so may not appear here.
Bytes ValuesItem(uint8_t behaviour, uint64_t mask, const Bytes& values) {
  return Item(ItemKind::Values, behaviour, Body(msg::ValuesItem{mask, values}));
}
Bytes ListItem(uint8_t behaviour, uint8_t field, const Bytes& changes) {
  return Item(ItemKind::List, behaviour, Body(msg::ListItem{field, changes}));
}
/// A record of one object with one item.
Bytes Record(NetworkObjectId object, const Bytes& item) {
  // The head promises exactly one item, so the item passed in must be a single one for the record
  // to be well formed.
  return Body(msg::RecordHead{static_cast<int64_t>(object), 1}) + item;
}
Bytes Calls(NetworkObjectId object, const Bytes& item) { return msg::Encode(msg::Calls{{Record(object, item)}}); }
Bytes Update(NetworkObjectId object, const Bytes& item) { return msg::Encode(msg::Update{{Record(object, item)}}); }

template <class... Args>
Bytes ArgBytes(const Args&... args) {
  Writer w;
  detail::WriteArgs(w, args...);
  return w.TakeBytes();
}

/// The state of a TestState as a spawn carries it; `tweak` may spoil it.
Bytes TestStateBytes(int32_t count = 7, uint8_t flag = 0) {
  // The order and widths must follow the fields of TestState from count to marks, and the fixed
  // values are their defaults. A field added there needs a line here, or the spawns meant to be
  // accepted will be refused. A flag of 2 is neither false nor true, which makes a state that does
  // not decode.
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
  return w.TakeBytes();
}

Bytes ChildStateBytes() {
  Writer w;
  w.WriteI32(1);
  return w.TakeBytes();
}

Bytes SpawnBody(uint32_t id, uint32_t templateId, const std::vector<Bytes>& states, engine::Vec3 position = {},
                uint8_t flags = 0) {
  msg::Spawn spawn;
  spawn.object = id;
  spawn.templateId = templateId;
  spawn.position = position;
  for (const auto& state : states) spawn.states.push_back(state);
  Writer w;
  msg::Write(w, spawn);
  Bytes body = w.TakeBytes();
  // The flags byte follows the id, the template id and the owner (0, one byte); no sender sets others.
  size_t idBytes = 1;
  // A varint holds seven bits a byte, so the offset depends on the id. Id 77 fits in one byte and
  // puts the flags at 1 + 4 + 1 = 6; id 500 shifts down to 3, takes two bytes and puts them at 7.
  for (uint32_t v = id; v >= 0x80; v >>= 7) ++idBytes;
  body[idBytes + 4 + 1] = flags;
  return body;
}

// Connects one real client to a real server over the in-memory link and gives each test a spawned
// thing and the client's player. Tests then put bytes on the established connection with
// SendRaw(), so the receiving end handles them as coming from its genuine peer.
class UntrustedInput : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.AddWorld("server");
    rig.AddWorld("client1");
    ASSERT_TRUE(rig.StartServer());
    ASSERT_TRUE(rig.ConnectClient(1));
    // The single mark is what the list cases are measured against: index 2 is past the end, and 9
    // is not in the list.
    thing = rig.SpawnThing([](TestState& s) { s.marks.Add(1); });
    // Two objects are the client's player and the thing. Waiting for both means later counts do
    // not change through a spawn still on its way.
    ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).SpawnedCount() == 2; }));
    client = rig.net(1).LocalClientId();
    player = rig.PlayerOf(0, client)->Id();
  }

  /// Sends raw packets from world `from` to its peer (the server, or client 1) and lets them land.
  void SendRaw(size_t from, const std::vector<std::vector<uint8_t>>& packets) {
    NetworkManager& n = rig.net(from);
    // Sending goes straight to the transport, past the manager's own encoding, so the bytes arrive
    // exactly as the test wrote them. The connection is looked up through client, which must be
    // updated whenever the client reconnects.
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
  // One valid set of arguments is the base for the three spoiled ones, each of which differs in a
  // single respect: a byte less, a byte more, or NaN bits over the first float.
  const Bytes launch = ArgBytes(engine::Vec3{1, 0, 0}, engine::Vec3{}, int32_t{0}, int32_t{0});
  Bytes shortLaunch(launch.begin(), launch.end() - 1);
  Bytes longLaunch = launch;
  longLaunch.push_back(0);
  Bytes nanLaunch = launch;
  const auto nan = std::bit_cast<uint32_t>(std::numeric_limits<float>::quiet_NaN());
  std::memcpy(nanLaunch.data(), &nan, 4);

  // The cases share one connection and run in order, so what one leaves behind reaches the next.
  // Call index 200 is used unnamed before a later case names it. That later case holds two
  // messages, of which only the second, naming the index again, counts as dropped.
  const std::vector<Case> cases = {
      {"type 0", {0, 0}},
      {"unknown type 200", {200, 1, 0}},
      {"length beyond the packet", {8, 50, 1, 2}},
      {"length varint that never ends", {8, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
      {"server call cut in its address", Message(MessageType::Calls, {0x81})},
      {"server call cut in its item", Calls(player, {0x80, 5, 0xff, 1, 2})},
      {"a call index of 63 in an item's head", Calls(player, {0xFF, 0})},
      {"a record of no items", Message(MessageType::Calls, Body(msg::RecordHead{player, 0}))},
      {"unknown object", Calls(99999, CallItem(0, kLaunchRpc, launch))},
      {"component out of range", Calls(player, CallItem(9, kLaunchRpc, launch))},
      {"unknown call id", Calls(player, CallItem(0, 12345, launch))},
      {"a call index never named", Calls(player, Item(ItemKind::Call, 0, {200}))},
      {"a call index named twice",
       msg::Encode(msg::CallIndex{200, kMoveRpc}) + msg::Encode(msg::CallIndex{200, kLaunchRpc})},
      {"a broadcast id as a server call", Calls(player, CallItem(0, kBuffRpc, {0}))},
      {"arguments one byte short", Calls(player, CallItem(0, kLaunchRpc, shortLaunch))},
      {"arguments one byte long", Calls(player, CallItem(0, kLaunchRpc, longLaunch))},
      {"NaN argument", Calls(player, CallItem(0, kLaunchRpc, nanLaunch))},
      {"values from a client", Calls(player, ValuesItem(0, 1, {1, 0, 0, 0}))},
      {"a spawn from a client", Message(MessageType::Spawn, SpawnBody(77, ThingTemplate().Id(), {}))},
      {"an update from a client", Update(thing->Id(), ListItem(0, 7, {0, 1}))},
      {"a second connect request", msg::Encode(msg::ConnectRequest{protocol::kVersion, {}})},
      {"a packet over 64 KiB", Bytes(protocol::kMaxPacketBytes + 1, 0)},
  };
  engine::LogCapture log;
  TestState& server = *thing->gameObject().GetComponent<TestState>();
  const size_t objects = rig.world(0).ObjectCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t dropped = rig.net(0).CountersFor(client).dropped;
    // Without this pause the limiter could hold back the line of a later case, and the check for
    // exactly one warning would fail.
    Rest();
    log.Clear();
    SendRaw(1, {c.packet});
    // Exactly one more: a message must not be missed, nor counted again at a second layer.
    EXPECT_EQ(rig.net(0).CountersFor(client).dropped, dropped + 1);
    EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode: dropped", "server"), 1u);
    EXPECT_EQ(rig.world(0).ObjectCount(), objects);
    EXPECT_EQ(rig.net(0).SpawnedCount(), 2u);
    EXPECT_TRUE(rig.StateOf(0, player)->calls.empty());
  }
  // The update sent by the client would have added a second mark had it been applied.
  EXPECT_EQ(server.marks.Count(), 1);
  // The connection still works.
  SendRaw(1, {Calls(player, CallItem(0, kLaunchRpc, launch))});
  // The same arguments, unspoiled, run through the same helpers. This shows that the cases were
  // refused for their flaw and not for the way the test frames a message.
  EXPECT_EQ(rig.StateOf(0, player)->calls.size(), 1u);
}

TEST_F(UntrustedInput, AGoodMessageAfterABadOneInTheSamePacketStillRuns) {
  const Bytes move = ArgBytes(engine::Vec3{9, 9, 0});
  // Both messages travel in one packet. The first is whole but names an unknown object, so its
  // length still tells the reader where the second begins.
  SendRaw(1, {Calls(99999, CallItem(0, kMoveRpc, move)) + Calls(player, CallItem(0, kMoveRpc, move))});
  EXPECT_EQ(rig.StateOf(0, player)->place.Value(), (engine::Vec3{9, 9, 0}));
  EXPECT_EQ(rig.net(0).CountersFor(client).dropped, 1u);
}

TEST_F(UntrustedInput, WarningsAreRateLimitedSoGarbageCannotFloodTheLog) {
  engine::LogCapture log;
  std::vector<uint8_t> flood;
  // Each pass adds one complete message of an unknown type with an empty body, so the packet holds
  // 50 messages and the counter must read exactly 50, however few lines are logged.
  for (int i = 0; i < 50; ++i) {  // below the budget that would cut the client off
    flood.push_back(200);
    flood.push_back(0);
  }
  SendRaw(1, {flood});
  EXPECT_EQ(rig.net(0).CountersFor(client).dropped, 50u);
  const size_t warned = log.Count(engine::LogLevel::Warning, "netcode: dropped", "server");
  EXPECT_GE(warned, 1u);
  EXPECT_LE(warned, 21u);
  // Later garbage is reported again, with the number of lines held back meanwhile.
  rig.Step(120);
  SendRaw(1, {{200, 0}});
  EXPECT_TRUE(log.Contains("similar lines were held back", "server"));
  EXPECT_TRUE(rig.net(1).IsConnectedClient());
}

TEST_F(UntrustedInput, APeerThatKeepsSendingGarbageIsCutOffAndCostsLittle) {
  engine::LogCapture log;
  // Three 64 KiB packets of two-byte junk messages: 98 304 messages.
  std::vector<uint8_t> junk;
  // Stays within the packet limit on purpose. A larger packet would be refused whole as one drop,
  // and the budget for malformed messages would never be used up.
  while (junk.size() + 2 <= protocol::kMaxPacketBytes) {
    junk.push_back(200);
    junk.push_back(0);
  }
  SendRaw(1, {junk, junk, junk});
  ASSERT_TRUE(rig.StepUntil([&] { return !rig.net(1).IsListening(); }));
  EXPECT_TRUE(log.Contains("client " + std::to_string(client) + " sent too many malformed messages", "server"));
  EXPECT_TRUE(log.Contains("too many malformed messages", "client1")) << "the refusal says why";
  const auto total = rig.net(0).Totals();
  const auto burst = static_cast<uint64_t>(rig.net(0).settings().malformedBurst);
  // The bounds are tied to the configured burst rather than to the amount sent. Reading even one
  // of the packets to its end would count 32 768 messages and break them.
  EXPECT_LE(total.dropped, burst + 2) << "the server stopped reading it at once";
  EXPECT_LE(total.messagesIn, burst + 40) << "not a packet's worth of messages was looked at";
  EXPECT_LE(log.Count(engine::LogLevel::Warning, "netcode: dropped", "server"), 21u);
  EXPECT_TRUE(rig.net(0).ConnectedClientIds().empty());
  ASSERT_TRUE(rig.StepUntil([&] { return rig.PlayerOf(0, client) == nullptr; })) << "its player went with it";
}

TEST_F(UntrustedInput, ACompressedPacketThatIsNoPieceOfTheStreamCutsItsSenderOff) {
  // Nothing after such a packet could be read: the connection goes at once, whichever end sent it.
  const Bytes garbage = {protocol::kCompressedPacket, 1, 2, 3, 4, 5, 6, 7, 8};
  {
    engine::LogCapture log;
    SendRaw(1, {garbage});
    ASSERT_TRUE(rig.StepUntil([&] { return !rig.net(1).IsListening(); }));
    EXPECT_TRUE(log.Contains("dropped a compressed packet from client " + std::to_string(client), "server"));
    EXPECT_TRUE(log.Contains("the compressed stream broke", "client1")) << "the refusal says why";
    ASSERT_TRUE(rig.StepUntil([&] { return rig.PlayerOf(0, client) == nullptr; })) << "its player went with it";
  }
  // The first half ended with the client cut off, so the other direction needs a new connection,
  // and SendRaw() needs the new client id to find it.
  ASSERT_TRUE(rig.ConnectClient(1));
  client = rig.net(1).LocalClientId();
  engine::LogCapture log;
  SendRaw(0, {garbage});
  ASSERT_TRUE(rig.StepUntil([&] { return !rig.net(1).IsListening(); }));
  EXPECT_TRUE(log.Contains("dropped a compressed packet from the server", "client1"));
}

TEST_F(UntrustedInput, ASharedStreamPieceIsReadOnlyFromTheServerAndOnlyAfterItsStart) {
  {
    engine::LogCapture log;
    SendRaw(1, {{protocol::kSharedStreamStart, 1, 2, 3}});
    EXPECT_TRUE(log.Contains("dropped a shared stream piece from client " + std::to_string(client), "server"));
    EXPECT_TRUE(rig.net(1).IsListening()) << "the server's streams are untouched: dropped, not cut";
  }
  struct PieceCase {
    const char* what;
    Bytes packet;
  };
  // The client has read the server's shared stream since its start; neither garbage nor a piece
  // from elsewhere continues it.
  const PieceCase cases[] = {
      {"garbage as a start", {protocol::kSharedStreamStart, 4, 1, 2, 3, 4}},
      {"garbage as a piece", {protocol::kSharedStreamPiece, 4, 1, 2, 3, 4}},
      {"no size", {protocol::kSharedStreamPiece}},
  };
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case ends with the client disconnected, so the next must reconnect first. The first
    // case finds the client still connected, because the piece it sent above was only dropped.
    if (!rig.net(1).IsListening()) {
      ASSERT_TRUE(rig.ConnectClient(1));
      client = rig.net(1).LocalClientId();
    }
    engine::LogCapture log;
    SendRaw(0, {c.packet});
    ASSERT_TRUE(rig.StepUntil([&] { return !rig.net(1).IsListening(); }));
    EXPECT_TRUE(log.Contains("dropped a shared stream piece from the server", "client1"));
  }
}

TEST_F(UntrustedInput, AClientDropsBadMessagesFromTheServerAndKeepsItsWorldWhole) {
  const uint32_t thingTemplate = ThingTemplate().Id();
  const NetworkObjectId id = thing->Id();
  // A valid spawn of an object the client does not have. The refused spawns below differ from it
  // in one respect besides their id, and it is itself sent at the end.
  const auto good = SpawnBody(500, thingTemplate, {TestStateBytes(), ChildStateBytes()});
  auto withTrailing = good;
  // The extra byte sits inside the frame, since Message() computes the length after it was added.
  // The frame is therefore sound and only the spawn's own decoding can notice the surplus.
  withTrailing.push_back(0);
  Writer infinite;
  infinite.WriteU32(std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity()));
  auto spawn = [](const Bytes& body) { return Message(MessageType::Spawn, body); };

  // Some cases are wrong only at their end, such as the child state {1, 0, 0, 0, 9}: four bytes
  // decode to level 1 and the fifth is left over. By then much of the message has been read, so
  // refusing it must also undo or hold back what came before.
  const std::vector<Case> cases = {
      {"unknown template", spawn(SpawnBody(501, 0x1234, {TestStateBytes(), ChildStateBytes()}))},
      {"one component too few", spawn(SpawnBody(502, thingTemplate, {TestStateBytes()}))},
      {"a state that does not decode", spawn(SpawnBody(503, thingTemplate, {TestStateBytes(7, 2), ChildStateBytes()}))},
      {"a state with a byte too many", spawn(SpawnBody(504, thingTemplate, {TestStateBytes(), {1, 0, 0, 0, 9}}))},
      {"a NaN position", spawn(SpawnBody(505, thingTemplate, {TestStateBytes(), ChildStateBytes()}, {NAN, 0, 0}))},
      {"unknown flags", spawn(SpawnBody(506, thingTemplate, {TestStateBytes(), ChildStateBytes()}, {}, 0x80))},
      {"trailing bytes", spawn(withTrailing)},
      {"an id that exists", spawn(SpawnBody(id, thingTemplate, {TestStateBytes(), ChildStateBytes()}))},
      {"an update for an unknown object", Update(4242, ValuesItem(0, 1, {1, 0, 0, 0}))},
      {"values for a field that is a list", Update(id, ValuesItem(0, 1u << 7, {0}))},
      {"values for a field that does not exist", Update(id, ValuesItem(0, uint64_t{1} << 40, {0}))},
      {"values with an infinite float", Update(id, ValuesItem(0, 1u << 1, infinite.TakeBytes()))},
      {"values with a byte too many", Update(id, ValuesItem(0, 1, {1, 0, 0, 0, 0}))},
      {"values without a mask", Update(id, Item(ItemKind::Values, 0, {0}))},
      {"a list removal out of range", Update(id, ListItem(0, 7, {3, 5, 0}))},
      {"a list removal of a value that is not there", Update(id, ListItem(0, 7, {2, 0, 9}))},
      {"a list insert past the end", Update(id, ListItem(0, 7, {1, 2, 9}))},
      {"an unknown list operation", Update(id, ListItem(0, 7, {9, 0}))},
      {"a run of list values past the end", Update(id, ListItem(0, 7, {6, 2, 0, 4, 1, 4}))},
      {"a list change for a variable", Update(id, ListItem(0, 0, {0, 1}))},
      {"a despawn of an unknown object", Message(MessageType::Despawn, {0x99, 0x01})},
      {"an unknown broadcast", Update(id, CallItem(0, 31337, {}))},
      {"a broadcast with a bad string", Update(id, CallItem(0, kBuffRpc, {1, 9, 0, 0, 0}))},
      {"a second approval", msg::Encode(msg::Approved{5})},
      {"a server call from the server", Calls(id, CallItem(0, kMoveRpc, {}))},
  };
  engine::LogCapture log;
  TestState* copy = rig.StateOf(1, id);
  // A copy taken before the cases. Change callbacks append to this list, so comparing it
  // afterwards also catches a value that was changed and then put back.
  const auto eventsBefore = copy->events;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t dropped = rig.net(1).CountersFor(kServerClientId).dropped;
    // Read again for each case, so a spawn that built its objects and then failed shows up under
    // the case that caused it.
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
  // The second approval carried another id, which must not replace the one the client already had.
  EXPECT_EQ(rig.net(1).LocalClientId(), client);

  // The hand-made spawn itself is sound: it is accepted.
  SendRaw(0, {Message(MessageType::Spawn, good)});
  // The object exists under the id written by hand, so the bodies made by SpawnBody() are valid as
  // such and the refusals above came from the changes made to them.
  ASSERT_NE(rig.Copy(1, 500), nullptr);
  EXPECT_EQ(rig.StateOf(1, 500)->count.Value(), 7);
}

TEST_F(UntrustedInput, ABadConnectRequestIsDroppedAndTheConnectionTimesOut) {
  engine::LogCapture log;
  // A raw endpoint that connects but speaks nonsense.
  auto raw = rig.memory().CreateTransport();
  // One second is about 60 steps at 60 frames a second, well inside the 200 steps the last loop
  // allows for the connection to close.
  rig.net(0).settings().approvalTimeoutSeconds = 1.0f;
  ASSERT_TRUE(raw->Connect("127.0.0.1", rig.net(0).ListeningPort()));
  std::vector<TransportEvent> events;
  ConnectionId connection = 0;
  for (int i = 0; i < 10 && connection == 0; ++i) {
    rig.Step();
    // The raw endpoint has no world to step it, so the test polls it by hand, with the server's
    // clock because the in-memory link runs on game time.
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
  // The one left is the client approved in SetUp(): the raw endpoint was never counted as
  // connected, and closing it did not disturb the other.
  EXPECT_EQ(rig.net(0).ConnectedClientIds().size(), 1u);
}

}  // namespace
}  // namespace skiprock::net::testing
