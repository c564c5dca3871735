// Remote calls: the sending and receiving rules of server calls and client broadcasts, on a
// dedicated server with two clients and on a host, over memory and ENet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net_rig.h"
#include "platform/engine/game_object.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net::testing {
namespace {

using ::testing::ElementsAre;
// The sender and the server log the same text when they refuse a call, so the tests tell the two
// apart by the logger's name.
constexpr const char* kOwnership = "Only the owner can invoke a ServerRpc that requires ownership!";

/// A server-call message as a client would put it on the wire (the call id itself, not an index).
std::vector<uint8_t> ServerCallPacket(NetworkObjectId object, uint8_t behaviour, uint32_t rpc,
                                      std::span<const uint8_t> args) {
  // Built from the inside out: the call with its arguments, then a record that names the object
  // and holds the call as an item, then the message around the record.
  Writer call;
  // kCallIdFollows announces that the full id comes next. A handmade packet needs this form, as no
  // message has gone ahead to give the id a short index on this connection.
  msg::Write(call, msg::CallItem{protocol::kCallIdFollows, rpc, args});
  Writer record;
  msg::Write(record, msg::RecordHead{static_cast<int64_t>(object), 1});
  msg::Write(record, msg::Item{protocol::ItemKind::Call, behaviour, -1, call.bytes()});
  return msg::Encode(msg::Calls{{record.bytes()}});
}

// Fixture with a dedicated server and two clients that are already connected when a test begins.
// If an ASSERT in SetUp fails, gtest skips the test body, so the tests may rely on both ids and
// both players.
class RemoteCalls : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(GetParam());
    rig->AddWorld("server");
    rig->AddWorld("client1");
    rig->AddWorld("client2");
    ASSERT_TRUE(rig->StartServer());
    ASSERT_TRUE(rig->ConnectClient(1));
    ASSERT_TRUE(rig->ConnectClient(2));
    ASSERT_TRUE(rig->StepUntil([&] { return rig->net(1).SpawnedCount() == 2 && rig->net(2).SpawnedCount() == 2; }));
    a = rig->net(1).LocalClientId();
    b = rig->net(2).LocalClientId();
  }
  // The first argument says whose copy, the second whose player: Player(0, a) is the server's copy
  // of client 1's player. The lookup is not checked for null, so the player must already exist in
  // that world.
  TestState& Player(size_t world, ClientId owner) {
    return *rig->PlayerOf(world, owner)->gameObject().GetComponent<TestState>();
  }
  std::unique_ptr<Rig> rig;
  // a belongs to world 1 and b to world 2. They are taken from the clients because the server
  // gives out the ids.
  ClientId a = 0, b = 0;
};

TEST_P(RemoteCalls, TheOwnersServerCallRunsOnTheServerOnly) {
  {
    engine::World::Scope scope(rig->world(1));
    // The arguments carry distinct values and explicit types, so a mix-up in order or width would
    // show in the text the server's body records.
    Player(1, a).launch(engine::Vec3{0.6f, 0.8f, 0}, engine::Vec3{-25, -11, 0}, int32_t{0}, int32_t{1});
  }
  EXPECT_TRUE(Player(1, a).calls.empty()) << "the body does not run on the sender";
  ASSERT_TRUE(rig->StepUntil([&] { return !Player(0, a).calls.empty(); }));
  EXPECT_THAT(Player(0, a).calls, ElementsAre("launch 0.6 0.8 -25 -11 0 1"));
  // The body's write reaches every copy.
  {
    engine::World::Scope scope(rig->world(1));
    Player(1, a).move(engine::Vec3{3, 4, 0});
  }
  // The body ran on the server and wrote `place`, and that write reached client 2 as replicated
  // state. The call list there stays empty because the call itself is not passed on.
  ASSERT_TRUE(rig->StepUntil([&] { return Player(2, a).place.Value() == engine::Vec3{3, 4, 0}; }));
  EXPECT_TRUE(Player(2, a).calls.empty());
}

TEST_P(RemoteCalls, ACallForAnotherClientsObjectIsRefusedOnTheSenderAndOnTheServer) {
  engine::LogCapture log;
  {
    engine::World::Scope scope(rig->world(1));
    // World 1, but client 2's player: the object is present on client 1, which is simply not its
    // owner.
    Player(1, b).launch(engine::Vec3{1, 0, 0}, engine::Vec3{}, int32_t{0}, int32_t{0});
  }
  EXPECT_EQ(log.Count(engine::LogLevel::Error, kOwnership, "client1"), 1u);
  const auto sentBefore = rig->net(1).CountersFor(kServerClientId).messagesOut;
  rig->Step(5);
  // Also relies on an idle client sending no counted messages during the five steps.
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).messagesOut, sentBefore) << "nothing was sent";

  // A client that skips its own check: the same call, written by hand, twice.
  Writer args;
  // Same argument types as launch takes, since the encoding follows from the types. The packet has
  // to be well formed so that it is the ownership check that stops it.
  detail::WriteArgs(args, engine::Vec3{1, 0, 0}, engine::Vec3{}, int32_t{0}, int32_t{0});
  const auto packet = ServerCallPacket(rig->PlayerOf(1, b)->Id(), 0, kLaunchRpc, args.bytes());
  Transport* t = rig->net(1).transport();
  // Sent through the transport directly, past the sender's own check. The second copy shows that a
  // refused call does not cost the client its connection.
  ASSERT_TRUE(t->Send(rig->net(1).ConnectionOf(kServerClientId), packet));
  ASSERT_TRUE(t->Send(rig->net(1).ConnectionOf(kServerClientId), packet));
  // The messages did not pass through the manager, so the test pushes them out itself instead of
  // leaving it to the next step.
  t->Flush();
  ASSERT_TRUE(rig->StepUntil([&] { return log.Count(engine::LogLevel::Error, kOwnership, "server") == 2; }));
  EXPECT_TRUE(Player(0, b).calls.empty()) << "nothing runs on the server";
  // Counted on the connection that sent them, client 1's, and not on that of the object's owner.
  EXPECT_EQ(rig->net(0).CountersFor(a).dropped, 2u);
  // The owner's own call still works.
  {
    engine::World::Scope scope(rig->world(2));
    Player(2, b).launch(engine::Vec3{1, 0, 0}, engine::Vec3{}, int32_t{0}, int32_t{0});
  }
  ASSERT_TRUE(rig->StepUntil([&] { return Player(0, b).calls.size() == 1; }));
}

TEST_P(RemoteCalls, AThrowingBodyIsLoggedAndLaterCallsAreHandledNormally) {
  engine::LogCapture log;
  {
    engine::World::Scope scope(rig->world(1));
    Player(1, a).throwing(9);
    Player(1, a).throwing(2);
  }
  // Both calls appear in the list, so the body notes the call before it throws, and an exception
  // in one does not keep the other from running.
  ASSERT_TRUE(rig->StepUntil([&] { return Player(0, a).calls.size() == 2; }));
  EXPECT_THAT(Player(0, a).calls, ElementsAre("throwing 9", "throwing 2"));
  const auto lines = log.Lines();
  // Picks the first error from the server's logger, because the capture takes in the lines of all
  // worlds.
  const auto it = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.logger == "server" && l.level == engine::LogLevel::Error;
  });
  ASSERT_NE(it, lines.end());
  EXPECT_EQ(it->text, "Unhandled RPC Exception:\n type");

  // The same on a client, for a broadcast.
  NetworkObject* thing = rig->SpawnThing();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, thing->Id()) != nullptr; }));
  {
    engine::World::Scope scope(rig->world(0));
    auto& s = *thing->gameObject().GetComponent<TestState>();
    s.throwingBroadcast(-1);
    s.throwingBroadcast(5);
  }
  ASSERT_TRUE(rig->StepUntil([&] { return rig->StateOf(1, thing->Id())->calls.size() == 2; }));
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "Unhandled RPC Exception:\n negative", "client1"), 1u);
  EXPECT_THAT(rig->StateOf(1, thing->Id())->calls, ElementsAre("throwingBroadcast -1", "throwingBroadcast 5"));
}

TEST_P(RemoteCalls, ABroadcastRunsOnEveryClientButNotOnTheServer) {
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, id) && rig->Copy(2, id); }));
  auto& s = *thing->gameObject().GetComponent<TestState>();
  {
    engine::World::Scope scope(rig->world(0));
    // These four calls cover text beyond ASCII, an absent text, a list of 64-bit ids and two
    // vectors. An absent text must arrive as absent, shown as <null>, and not as an empty string.
    s.buff(std::string("加速"));
    s.buff(std::nullopt);
    s.gameEnd(std::vector<uint64_t>{b, a, 77});
    s.hit(engine::Vec3{1.5f, -2, 0}, engine::Vec2{3, 4});
  }
  // Waits for both clients, since each has its own connection and may finish in a different step.
  ASSERT_TRUE(
      rig->StepUntil([&] { return rig->StateOf(1, id)->calls.size() == 4 && rig->StateOf(2, id)->calls.size() == 4; }));
  for (size_t i : {1u, 2u}) {
    EXPECT_THAT(rig->StateOf(i, id)->calls,
                ElementsAre("buff 加速", "buff <null>", fmt::format("gameEnd {} {} 77", b, a), "hit 1.5 -2 3 4"));
  }
  EXPECT_TRUE(s.calls.empty());
  // A broadcast made on a client sends nothing and runs nothing.
  const auto sent = rig->net(1).CountersFor(kServerClientId).messagesOut;
  {
    engine::World::Scope scope(rig->world(1));
    // Client 2's count of four below shows that the server did not relay this either.
    rig->StateOf(1, id)->buff(std::string("x"));
  }
  rig->Step(5);
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).messagesOut, sent);
  EXPECT_EQ(rig->StateOf(2, id)->calls.size(), 4u);
}

TEST_P(RemoteCalls, ABroadcastOnAnObjectThatIsNotSpawnedIsNotSentAndASpawnAgainSendsUnderItsNewId) {
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId first = thing->Id();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, first) != nullptr; }));
  auto& s = *thing->gameObject().GetComponent<TestState>();
  engine::LogCapture log;
  {
    engine::World::Scope scope(rig->world(0));
    // With destroy=false the server keeps its game object, so `thing` and `s` stay valid and the
    // same object can be spawned again.
    thing->Despawn(/*destroy=*/false);
    // The x value 1 marks the call made while unspawned. The later one carries 2, so the client's
    // list tells which of them got through.
    s.hit(engine::Vec3{1, 0, 0}, engine::Vec2{0, 0});
  }
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "which is not spawned, is not sent"), 1u);
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, first) == nullptr; }));
  {
    engine::World::Scope scope(rig->world(0));
    thing->Spawn();
    s.hit(engine::Vec3{2, 0, 0}, engine::Vec2{0, 0});
  }
  const NetworkObjectId second = thing->Id();
  // A new id on each spawn keeps late news of the first life from being taken for the second.
  ASSERT_NE(second, first);
  ASSERT_TRUE(rig->StepUntil([&] { return rig->StateOf(1, second) && !rig->StateOf(1, second)->calls.empty(); }));
  EXPECT_THAT(rig->StateOf(1, second)->calls, ElementsAre("hit 2 0 0 0"));
  // Still one warning, so the call after the second spawn was accepted without complaint.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "which is not spawned, is not sent"), 1u);
}

// One send of more calls than a record holds (255 items) and more bytes than a message and a
// packet hold (64 KiB), for two objects in turns: every call arrives, in order, with its arguments.
TEST_P(RemoteCalls, ASendLargerThanAMessageArrivesWholeAndInOrder) {
  NetworkObject* first = rig->SpawnThing();
  NetworkObject* second = rig->SpawnThing();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, first->Id()) && rig->Copy(1, second->Id()); }));
  // 3600 calls of 22 bytes are 79,200 bytes, more than the 65,536 of one message, so the send has
  // to be split.
  constexpr int kCalls = 3600;  // 22 bytes each on the wire
  std::vector<std::string> expectFirst, expectSecond;
  {
    engine::World::Scope scope(rig->world(0));
    for (int i = 0; i < kCalls; ++i) {
      // Runs of 300 on one object, then 7 on the other.
      NetworkObject* to = i % 307 < 300 ? first : second;
      to->gameObject().GetComponent<TestState>()->hit(engine::Vec3{static_cast<float>(i), -2, 0}, engine::Vec2{3, 4});
      (to == first ? expectFirst : expectSecond).push_back(fmt::format("hit {} -2 3 4", i));
    }
  }
  ASSERT_TRUE(rig->StepUntil([&] {
    return rig->StateOf(1, first->Id())->calls.size() + rig->StateOf(1, second->Id())->calls.size() >= kCalls;
  }));
  // The x argument is the loop number, so a lost, doubled or swapped call changes the list. Order
  // is compared within each object.
  EXPECT_EQ(rig->StateOf(1, first->Id())->calls, expectFirst);
  EXPECT_EQ(rig->StateOf(1, second->Id())->calls, expectSecond);
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).dropped, 0u);
}

/// Components for the longer forms of a call item: 300 calls on one component (past the 255 a
/// connection can index, the id travels itself), and many components on one object (from the 64th
/// on, its index follows the item's head).
class ManyCalls : public NetworkBehaviour {
 public:
  static constexpr uint32_t kFirstId = 5000;
  ManyCalls() {
    // Makes 300 calls with ids 5000 to 5299. Each body captures its id by value and writes it with
    // the argument, for example "5000:0", so a call delivered to the wrong id is visible.
    for (uint32_t id = kFirstId; id < kFirstId + 300; ++id) {
      calls.push_back(std::make_unique<ClientRpc<int32_t>>(
          this, id, [this, id](int32_t n) { got.push_back(fmt::format("{}:{}", id, n)); }));
    }
  }
  std::vector<std::unique_ptr<ClientRpc<int32_t>>> calls;
  std::vector<std::string> got;
};
// All 70 instances use the same call id, 77, so nothing but the component's index in the message
// can tell them apart.
class Echo : public NetworkBehaviour {
 public:
  ClientRpc<std::optional<std::string>> say{this, 77, [this](std::optional<std::string> s) { got.push_back(*s); }};
  std::vector<std::string> got;
};

// Calls on a child component, on the 70th component of an object, past 255 call ids, with
// arguments longer than 127 bytes, in runs and alone: each arrives once, in order, on its component.
TEST_P(RemoteCalls, CallsInTheLongerItemFormsArriveOnTheirComponents) {
  static const engine::Template crowd{"test_crowd", [](engine::GameObject& g) {
                                        g.AddComponent<NetworkObject>();
                                        g.AddComponent<ManyCalls>();
                                        // ManyCalls comes first and takes behaviour index 0, so
                                        // the Echo components have indexes 1 to 70.
                                        for (int i = 0; i < 70; ++i) g.AddComponent<Echo>();
                                      }};
  // Registered in every world before the spawn, because the clients have to know the template too
  // in order to make their copies.
  for (size_t i = 0; i < rig->size(); ++i) rig->net(i).RegisterTemplate(crowd);
  NetworkObject* thing = rig->SpawnThing();
  NetworkObject* many = nullptr;
  {
    engine::World::Scope scope(rig->world(0));
    many = rig->world(0).Instantiate(crowd)->GetComponent<NetworkObject>();
    many->Spawn();
  }
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, thing->Id()) && rig->Copy(1, many->Id()); }));
  // The cast is unchecked, so the index must be that of an Echo, from 1 up. An index past the end
  // makes at() throw.
  auto echo = [](NetworkObject* o, size_t behaviour) { return static_cast<Echo*>(o->behaviours().at(behaviour)); };
  const std::string longText(150, 'x');
  std::vector<std::string> expectMany;
  {
    engine::World::Scope scope(rig->world(0));
    // Reached through the child's own component, while the network object is the parent's.
    auto* child = thing->gameObject().children()[0]->GetComponent<ChildState>();
    child->ping(1);
    child->ping(2);  // joins the one before
    auto* calls = many->gameObject().GetComponent<ManyCalls>();
    for (uint32_t i = 0; i < 300; ++i) {
      calls->calls[i]->operator()(static_cast<int32_t>(i));
      expectMany.push_back(fmt::format("{}:{}", ManyCalls::kFirstId + i, i));
      // At 290 more than 255 ids are already in use, so the run is interrupted between two calls
      // that carry their full ids. The text of 150 characters needs the longer length form and
      // "short" does not, both on index 69, while index 1 fits in the item's head.
      if (i == 290) {
        echo(many, 69)->say(longText);
        echo(many, 69)->say(std::string("short"));
        echo(many, 1)->say(std::string("first"));
      }
    }
    // Repeats id 5299 straight after its first call, with 7 in place of 299, so the expected list
    // has 301 entries.
    calls->calls[299]->operator()(7);  // an id that travels itself, in a run
    expectMany.push_back(fmt::format("{}:7", ManyCalls::kFirstId + 299));
    child->ping(3);
  }
  ASSERT_TRUE(rig->StepUntil([&] {
    auto* copy = rig->Copy(1, many->Id());
    return copy != nullptr && copy->gameObject().GetComponent<ManyCalls>()->got.size() == expectMany.size();
  }));
  NetworkObject* copy = rig->Copy(1, many->Id());
  EXPECT_EQ(copy->gameObject().GetComponent<ManyCalls>()->got, expectMany);
  EXPECT_THAT(echo(copy, 69)->got, ElementsAre(longText, "short"));
  EXPECT_THAT(echo(copy, 1)->got, ElementsAre("first"));
  // Indexes 2 to 68 lie between the two that were called and must have received nothing. A wrongly
  // read index would most likely land here.
  for (size_t behaviour = 2; behaviour < 69; ++behaviour) EXPECT_TRUE(echo(copy, behaviour)->got.empty()) << behaviour;
  EXPECT_THAT(rig->Copy(1, thing->Id())->gameObject().children()[0]->GetComponent<ChildState>()->pings,
              ElementsAre(1, 2, 3));
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).dropped, 0u);
}

TEST_P(RemoteCalls, ABodyMayStopTheLayerItRunsIn) {
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, id) && rig->Copy(2, id); }));
  std::vector<std::string> journal;
  TestState::journal = &journal;
  std::vector<ClientId> gone;
  rig->net(1).OnClientDisconnected.Subscribe([&](ClientId self) { gone.push_back(self); });
  {
    engine::World::Scope scope(rig->world(0));
    auto& s = *thing->gameObject().GetComponent<TestState>();
    // The body shuts down the client from inside its own receive loop, so the loop must cope with
    // its objects and connection vanishing under it.
    s.quit();
    s.buff(std::string("after"));  // same packet: a stopped client must not run it
  }
  const bool stopped = rig->StepUntil([&] { return !rig->net(1).IsListening() && !rig->net(2).IsListening(); });
  // Cleared before the ASSERT, as the journal is local and the static pointer would otherwise
  // outlive it.
  TestState::journal = nullptr;
  ASSERT_TRUE(stopped);
  EXPECT_THAT(gone, ElementsAre(a));
  EXPECT_EQ(rig->net(1).SpawnedCount(), 0u);
  EXPECT_THAT(journal, ::testing::Not(::testing::Contains("client1: buff after")));
  EXPECT_THAT(journal, ::testing::Contains("client1: quit"));
  // The server notices both leaving.
  ASSERT_TRUE(rig->StepUntil([&] { return rig->net(0).ConnectedClientIds().empty(); }));
}

TEST_P(RemoteCalls, NewsOfACopyTheClientRemovedItselfIsIgnoredQuietly) {
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, id) && rig->Copy(2, id); }));
  engine::LogCapture log;
  // Client 1 removes its copy on its own account and the server is not told, so the server goes on
  // sending news of the object.
  rig->world(1).Destroy(&rig->Copy(1, id)->gameObject());
  rig->Step();
  EXPECT_EQ(rig->Copy(1, id), nullptr);
  {
    engine::World::Scope scope(rig->world(0));
    auto& s = *thing->gameObject().GetComponent<TestState>();
    // One message of each sort for the missing copy: a value, a call and a despawn.
    s.count.SetValue(3);
    s.buff(std::string("x"));
    thing->Despawn();
  }
  // Client 2 still has its copy, so its despawn is the sign that the news has gone out. The extra
  // steps give client 1 the same chance to receive it.
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(2, id) == nullptr; }));
  rig->Step(3);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "netcode:", "client1"), 0u);
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).dropped, 0u);
}

TEST_P(RemoteCalls, AClientThatJoinsAfterCallsWereMadeStillGetsThem) {
  // The server has given the call its one-byte index before this client existed; the next call
  // goes out in the same send as the client's approval.
  NetworkObject* thing = rig->SpawnThing();
  TestState& state = *thing->gameObject().GetComponent<TestState>();
  {
    engine::World::Scope scope(rig->world(0));
    state.buff(std::string("before"));
  }
  // Sends off the first call now, so that it cannot go out together with the one made when the new
  // client connects.
  rig->Step(4);
  rig->AddWorld("late");
  // Subscribed after clients 1 and 2 have connected, so it fires for the newcomer alone. That
  // client becomes world 3.
  rig->net(0).OnClientConnected.Subscribe([&](ClientId) { state.buff(std::string("with the approval")); });
  ASSERT_TRUE(rig->ConnectClient(3));
  ASSERT_TRUE(
      rig->StepUntil([&] { return rig->StateOf(3, thing->Id()) && !rig->StateOf(3, thing->Id())->calls.empty(); }));
  // "before" is absent: earlier calls are not replayed to a newcomer as values are. The later call
  // must still be understood, though its index was given out before this client connected.
  EXPECT_THAT(rig->StateOf(3, thing->Id())->calls, ElementsAre("buff with the approval"));
  EXPECT_EQ(rig->net(3).CountersFor(kServerClientId).dropped, 0u);
}

TEST_P(RemoteCalls, AServerCallOnADedicatedServerSendsAndRunsNothing) {
  engine::LogCapture log;
  {
    engine::World::Scope scope(rig->world(0));
    // A dedicated server has no client of its own on whose behalf it could call, so the call is
    // dropped quietly, without the ownership error.
    Player(0, a).launch(engine::Vec3{}, engine::Vec3{}, int32_t{0}, int32_t{0});
  }
  rig->Step(5);
  EXPECT_TRUE(Player(0, a).calls.empty());
  EXPECT_EQ(log.Count(kOwnership), 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, RemoteCalls,
                         ::testing::Values(Link::Memory, Link::MemoryUncompressed, Link::Enet, Link::WebSocket),
                         [](const auto& test) { return std::string(ToString(test.param)); });

// ---------------------------------------------------------------- host

class Host : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(GetParam());
    rig->AddWorld("host");
    rig->AddWorld("client1");
    // Subscribed before the start, because the host's own client connects while StartServer runs
    // and its event would otherwise be missed.
    rig->net(0).OnClientConnected.Subscribe([this](ClientId id) { hostConnected.push_back(id); });
    ASSERT_TRUE(rig->StartServer(/*host=*/true));
    ASSERT_TRUE(rig->ConnectClient(1));
    // Two objects: the host's own player and client 1's.
    ASSERT_TRUE(rig->StepUntil([&] { return rig->net(1).SpawnedCount() == 2; }));
    c = rig->net(1).LocalClientId();
  }
  TestState& Player(size_t world, ClientId owner) {
    return *rig->PlayerOf(world, owner)->gameObject().GetComponent<TestState>();
  }
  std::unique_ptr<Rig> rig;
  std::vector<ClientId> hostConnected;
  ClientId c = 0;
};

TEST_P(Host, IsServerAndClientZeroWithItsOwnPlayer) {
  NetworkManager& h = rig->net(0);
  EXPECT_TRUE(h.IsServer() && h.IsClient() && h.IsHost() && h.IsListening() && h.IsConnectedClient());
  EXPECT_EQ(h.LocalClientId(), kServerClientId);
  // The host's own client is entered first, under the server's id, and remote clients follow.
  EXPECT_THAT(h.ConnectedClientIds(), ElementsAre(kServerClientId, c));
  EXPECT_THAT(hostConnected, ElementsAre(kServerClientId, c));
  NetworkObject* own = rig->PlayerOf(0, kServerClientId);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->IsOwner());
  EXPECT_FALSE(rig->PlayerOf(0, c)->IsOwner());
  // One manager plays both parts, so the host's client shares the server's objects and holds no
  // second set.
  EXPECT_EQ(h.SpawnedCount(), 2u) << "one copy of each object";
  ASSERT_NE(rig->PlayerOf(1, kServerClientId), nullptr);
  EXPECT_FALSE(rig->PlayerOf(1, kServerClientId)->IsOwner());
}

TEST_P(Host, ABroadcastAlsoRunsOnTheHostsOwnClientAndChangesFireNoEventsThere) {
  TestState& mine = Player(0, kServerClientId);
  {
    engine::World::Scope scope(rig->world(0));
    mine.count.SetValue(50);
    mine.buff(std::string("分裂"));
  }
  EXPECT_TRUE(mine.calls.empty()) << "it runs through the receive path, not inside the call";
  ASSERT_TRUE(rig->StepUntil([&] { return !Player(1, kServerClientId).calls.empty(); }));
  // Two more steps after client 1 has run the call, so that a second run on the host would show in
  // the list.
  rig->Step(2);
  EXPECT_THAT(mine.calls, ElementsAre("buff 分裂"));
  EXPECT_THAT(Player(1, kServerClientId).calls, ElementsAre("buff 分裂"));
  EXPECT_THAT(mine.events, ElementsAre("spawn count=7 marks=0")) << "the host is the server: no change events";
  EXPECT_EQ(Player(1, kServerClientId).events.back(), "count 7->50");
}

TEST_P(Host, ABroadcastJustBeforeADespawnStillRunsOnTheHostsClient) {
  std::vector<std::string> journal;
  TestState::journal = &journal;
  NetworkObject* thing = rig->SpawnThing();
  {
    engine::World::Scope scope(rig->world(0));
    thing->gameObject().GetComponent<TestState>()->buff(std::string("额外球"));
    // The call is still waiting to be received when its object is destroyed, so it has to be run
    // before the despawn is carried out.
    rig->world(0).Destroy(&thing->gameObject());
  }
  rig->Step(3);
  TestState::journal = nullptr;
  // Both lines must be present for the comparison below to mean anything, since find gives end()
  // for a missing one. Client 1 may write to the journal too, hence a subset check and not an
  // exact list.
  EXPECT_THAT(journal, ::testing::IsSupersetOf({"host: buff 额外球", "host: despawn"}));
  const auto call = std::find(journal.begin(), journal.end(), "host: buff 额外球");
  const auto despawn = std::find(journal.begin(), journal.end(), "host: despawn");
  EXPECT_LT(call, despawn);
}

TEST_P(Host, ItsOwnServerCallGoesThroughTheReceivePathAndAClientsCallReachesIt) {
  {
    engine::World::Scope scope(rig->world(0));
    Player(0, kServerClientId).move(engine::Vec3{5, 6, 0});
  }
  EXPECT_TRUE(Player(0, kServerClientId).calls.empty());
  // One step is enough, with no polling: the host's call to itself does not cross the link.
  rig->Step();
  EXPECT_THAT(Player(0, kServerClientId).calls, ElementsAre("move 5 6"));
  ASSERT_TRUE(rig->StepUntil([&] { return Player(1, kServerClientId).place.Value() == engine::Vec3{5, 6, 0}; }));

  {
    engine::World::Scope scope(rig->world(1));
    Player(1, c).move(engine::Vec3{7, 8, 0});
  }
  ASSERT_TRUE(rig->StepUntil([&] { return !Player(0, c).calls.empty(); }));
  EXPECT_THAT(Player(0, c).calls, ElementsAre("move 7 8"));
  // The single entry is the spawn line. The move wrote `place` on the host, and that raises no
  // change event there.
  EXPECT_TRUE(Player(0, c).events.size() == 1) << "no events on the host's copies";
}

TEST_P(Host, ARefusedOwnClientStopsTheHost) {
  // A rig of its own, because the fixture's host has already been started and approved.
  Rig other(GetParam());
  other.AddWorld("host2");
  std::vector<ClientId> gone;
  other.net(0).OnClientDisconnected.Subscribe([&](ClientId id) { gone.push_back(id); });
  // Refuses everyone, and the host's own client also has to pass approval, so the host turns
  // itself away.
  other.net(0).SetConnectionApprovalCallback([](const auto&, auto answer) { answer({false, false, "closed"}); });
  EXPECT_FALSE(other.StartServer(true));
  EXPECT_FALSE(other.net(0).IsListening());
  // The event carries the server's id, which is the host client's id too, and comes once.
  EXPECT_THAT(gone, ElementsAre(kServerClientId));
}

INSTANTIATE_TEST_SUITE_P(Links, Host, ::testing::Values(Link::Memory, Link::Enet, Link::WebSocket),
                         [](const auto& test) { return std::string(ToString(test.param)); });

}  // namespace
}  // namespace skiprock::net::testing
