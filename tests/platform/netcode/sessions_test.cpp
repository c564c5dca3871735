// The connect request's optional members, and sessions that outlive their connection.
#include <gtest/gtest.h>

#include "net_rig.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net::testing {
namespace {

using protocol::MessageType;
using protocol::RequestMember;
using Bytes = std::vector<uint8_t>;

// The left side is taken by value, so the append works on a copy and both operands stay as they
// were. That lets member lists be chained in one expression, as the "a member twice" case does.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Encodes one optional member as a tag byte followed by the value with its length in front.
// Neither tag nor value is checked here, so the tests can build unknown tags, repeated members and
// values of a forbidden size.
Bytes Member(uint8_t tag, const Bytes& value) {
  Writer w;
  w.WriteU8(tag);
  w.WriteBlob(value);
  return w.TakeBytes();
}

// Builds a request body by hand: the version, a fixed two-byte connection data blob, then the
// members as raw bytes. No count or total length precedes the members, so they run to the end of
// the body. As the part before them is well formed, acceptance depends on `members` alone.
Bytes RequestBody(uint32_t version, const Bytes& members) {
  Writer w;
  w.WriteU32(version);
  w.WriteBlob(Bytes{7, 7});
  w.WriteBytes(members);
  return w.TakeBytes();
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(ConnectRequestMembers, EveryMemberTravelsAndReadsBack) {
  const Bytes data{1, 2, 3};
  msg::ConnectRequest request{protocol::kVersion, data};
  request.resumeToken = ResumeToken{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes join = Text("a.b.c");
  request.joinToken = join;
  // The limit on a name counts bytes, not characters: the two Chinese characters take three bytes
  // each in UTF-8, so this name is 6 + 5 = 11 bytes long.
  request.displayName = "小石 Rock";
  request.spectator = true;
  Writer w;
  msg::Write(w, request);
  msg::ConnectRequest read;
  ASSERT_TRUE(msg::Read(w.bytes(), read));
  EXPECT_EQ(read.protocolVersion, protocol::kVersion);
  EXPECT_EQ(Bytes(read.connectionData.begin(), read.connectionData.end()), (Bytes{1, 2, 3}));
  EXPECT_EQ(read.resumeToken, request.resumeToken);
  EXPECT_EQ(Bytes(read.joinToken.begin(), read.joinToken.end()), join);
  EXPECT_EQ(read.displayName, request.displayName);
  EXPECT_TRUE(read.spectator);

  msg::ConnectRequest bare{protocol::kVersion, {}};
  Writer plain;
  msg::Write(plain, bare);
  // Four bytes of version plus one length byte for the empty connection data make 5. An absent
  // member therefore costs nothing, and not even a member count is written.
  EXPECT_EQ(plain.size(), 5u) << "a request without members is the older layout, byte for byte";
}

TEST(ConnectRequestMembers, EachMemberIsBoundedAndCheckedAndUnknownOnesAreSkipped) {
  const auto name = [](std::string_view s) { return Member(3, Text(s)); };
  struct Case {
    const char* what;
    Bytes members;
    bool accepted;
  };
  // Sizes are tried on both sides of each limit: 15 and 16, 512 and 513, 64 and 65. The member
  // given twice has a valid value both times, so only the repetition can refuse it. The one cut
  // short announces 10 bytes and carries a single one.
  const Case cases[] = {
      {"no members", {}, true},
      {"an unknown member of a later layout", Member(200, Bytes(40, 9)), true},
      {"a resume token of 16 bytes", Member(1, Bytes(16, 1)), true},
      {"a resume token of 15 bytes", Member(1, Bytes(15, 1)), false},
      {"a join token of 512 bytes", Member(2, Bytes(512, 'a')), true},
      {"a join token of 513 bytes", Member(2, Bytes(513, 'a')), false},
      {"an empty join token", Member(2, {}), false},
      {"a name of 64 bytes", name(std::string(64, 'n')), true},
      {"a name of 65 bytes", name(std::string(65, 'n')), false},
      {"an empty name", name(""), false},
      {"a name with a newline", name("a\nb"), false},
      {"a name with a C1 control", name("a\xC2\x85"), false},
      {"a name of broken UTF-8", name("\xE5\xB0"), false},
      {"an overlong encoding", name("\xC0\xAF"), false},
      {"a surrogate", name("\xED\xA0\x80"), false},
      {"a spectator flag of 1", Member(4, {1}), true},
      {"a spectator flag of 2", Member(4, {2}), false},
      {"a member twice", Member(4, {0}) + Member(4, {1}), false},
      {"a member cut short", Bytes{3, 10, 'a'}, false},
      {"a tag without a length", Bytes{3}, false},
  };
  for (const Case& c : cases) {
    // A fresh request for each case keeps a member read earlier from influencing the next result.
    msg::ConnectRequest read;
    EXPECT_EQ(msg::Read(RequestBody(protocol::kVersion, c.members), read), c.accepted) << c.what;
  }
  Bytes many;
  // Tags run from 100 to 116, which makes 17 members, one over the limit. They are all different
  // and unknown, so neither the duplicate check nor a value check can be the cause of the refusal;
  // skipped members count towards the limit too.
  for (uint8_t tag = 100; tag < 100 + protocol::kMaxRequestMembers + 1; ++tag) many = many + Member(tag, {});
  msg::ConnectRequest read;
  EXPECT_FALSE(msg::Read(RequestBody(protocol::kVersion, many), read)) << "at most 16 members";
}

TEST(ConnectRequestMembers, TheVersionIsReadBeforeAnythingElse) {
  uint32_t version = 0;
  // The two 0xFF bytes are no valid member, yet the version still comes out. This is what lets a
  // server name the version of a client whose layout it cannot read.
  ASSERT_TRUE(msg::ConnectRequest::ReadVersion(RequestBody(9, Bytes{0xFF, 0xFF}), version));
  EXPECT_EQ(version, 9u);
  // Two bytes are too few for the four-byte version, so the read reports failure.
  EXPECT_FALSE(msg::ConnectRequest::ReadVersion(Bytes{1, 2}, version));
}

/// A bare endpoint that connects, sends one connect request body and reports the refusal text.
std::optional<std::string> RefusalFor(Rig& rig, const Bytes& body) {
  // A raw transport is used in place of a client world, so that the body can be anything,
  // including what a real client would not send.
  auto raw = rig.memory().CreateTransport();
  raw->Connect("127.0.0.1", rig.net(0).ListeningPort());
  std::vector<TransportEvent> events;
  // The number of steps is bounded, so a server that never refuses ends in `nullopt` and not in an
  // endless loop.
  for (int i = 0; i < 300; ++i) {
    rig.Step();
    events.clear();
    raw->Poll(rig.world(0).time(), events);
    for (TransportEvent& e : events) {
      if (e.type == TransportEvent::Type::Connected) {
        Writer framed;
        // A message on the wire is its type byte followed by the body with its length, the same
        // framing that `ForEachMessage` takes apart below.
        framed.WriteU8(static_cast<uint8_t>(MessageType::ConnectRequest));
        framed.WriteBlob(body);
        raw->Send(e.connection, framed.bytes());
      }
      if (e.type != TransportEvent::Type::Data || e.data.empty() || e.data[0] != uint8_t(MessageType::Refused))
        continue;
      std::optional<std::string> reason;
      msg::ForEachMessage(e.data, [&](const msg::Frame& f, size_t) {
        msg::Refused refused;
        // A refusal without a text gives an empty string, which keeps it apart from `nullopt`, the
        // result when no refusal could be read.
        if (msg::Read(f.body, refused)) reason = refused.reason.value_or("");
        return true;
      });
      return reason;
    }
  }
  return std::nullopt;
}

TEST(Sessions, AnOlderLayoutIsToldTheVersionAndAForgedResumeTokenIsRefused) {
  Rig rig;
  rig.AddWorld("server");
  rig.net(0).settings().resumeGraceSeconds = 30.0f;
  ASSERT_TRUE(rig.StartServer());
  Writer old;
  old.WriteU32(3);
  old.WriteBlob(Bytes{});
  EXPECT_EQ(RefusalFor(rig, old.TakeBytes()),
            fmt::format("protocol version mismatch: server {}, client 3", protocol::kVersion));
  // Sixteen bytes is the right length for a token, so the request itself reads well and the
  // refusal is about the token's content.
  EXPECT_EQ(RefusalFor(rig, RequestBody(protocol::kVersion, Member(1, Bytes(16, 0xAB)))), "resume token refused");
  EXPECT_TRUE(rig.net(0).ConnectedClientIds().empty());
}

TEST(Sessions, ANewConnectionWithTheTokenTakesTheSessionOverFromALiveOne) {
  engine::LogCapture log;
  Rig rig;
  rig.AddWorld("server");
  rig.AddWorld("client1");
  rig.net(0).settings().resumeGraceSeconds = 30.0f;
  rig.net(0).settings().clientTimeoutSeconds = 30.0f;  // the server would not notice for long
  // The client gives up on the silent link after 1 s while the server would wait 30 s. The new
  // connection thus arrives while the server still holds the old one.
  rig.net(1).settings().clientTimeoutSeconds = 1.0f;
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  const ClientId id = rig.net(1).LocalClientId();
  NetworkObject* player = rig.PlayerOf(0, id);
  ASSERT_NE(player, nullptr);
  NetworkObject* thing = rig.SpawnThing();
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Copy(1, thing->Id()) != nullptr; }));

  auto& link = static_cast<MemoryTransport&>(*rig.net(1).transport());
  rig.memory().SetSevered(link, true);
  // The link may be restored only after the client has noticed the loss. Restored sooner, the old
  // connection could simply carry on and no session would be taken over.
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).clientPhase() == NetworkManager::ClientPhase::Reconnecting; }));
  rig.StateOf(0, thing->Id())->count.SetValue(99);  // happens while the client is away
  rig.memory().SetSevered(link, false);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).clientPhase() == NetworkManager::ClientPhase::Connected; }));
  EXPECT_EQ(rig.net(1).LocalClientId(), id);
  // Comparing pointers shows that it is the same object, not a new one spawned for the same client
  // id.
  EXPECT_EQ(rig.PlayerOf(0, id), player) << "the server kept the player object";
  EXPECT_EQ(rig.net(0).ConnectedClientIds(), std::vector<ClientId>{id}) << "one connection per session";
  EXPECT_TRUE(log.Contains("session moves to a new connection", "server"));
  ASSERT_NE(rig.StateOf(1, thing->Id()), nullptr);
  EXPECT_EQ(rig.StateOf(1, thing->Id())->count.Value(), 99) << "the whole state again";
  EXPECT_NE(rig.PlayerOf(1, id), nullptr);
}

// A server that gets no CPU stands its grace still; a client at a speed factor keeps trying for
// the grace on the wall clock, so it is still there when the server wakes up.
TEST(Sessions, AClientAtASpeedFactorStillTriesWhenAStalledServerWakesUp) {
  Rig rig;
  rig.AddWorld("server");
  rig.AddWorld("client1");
  rig.net(0).settings().resumeGraceSeconds = 2.0f;
  rig.net(0).settings().clientTimeoutSeconds = 1.0f;
  rig.net(1).settings().clientTimeoutSeconds = 1.0f;
  rig.net(1).settings().KeepDeadlinesOnTheWallClock(10.0);
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  const ClientId id = rig.net(1).LocalClientId();
  constexpr float kStep = 1.0f / 60.0f;
  // Only the client's world steps here, so the server stands still. At a speed factor of 10, six
  // seconds of world time are 0.6 s on the wall clock, well within the grace of 2 s.
  for (int f = 0; f < static_cast<int>(6.0f / kStep); ++f) rig.world(1).Step(kStep);  // three graces
  EXPECT_EQ(rig.net(1).clientPhase(), NetworkManager::ClientPhase::Reconnecting);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.net(1).clientPhase() == NetworkManager::ClientPhase::Connected; }));
  // An unchanged id shows that the old session was resumed and the client did not join as a new
  // one.
  EXPECT_EQ(rig.net(1).LocalClientId(), id);
}

}  // namespace
}  // namespace skiprock::net::testing
