// Server plus two clients, over the in-memory transport and over real ENet on 127.0.0.1:
// approval, spawns with their values, change events, despawn order, late joiners, players,
// ownership, spawn handlers and disconnect notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net_rig.h"
#include "platform/engine/game_object.h"

namespace skiprock::net::testing {
namespace {

using ::testing::ElementsAre;

// Copies the characters without a terminating zero, so two payloads compare equal exactly when
// their texts do.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Fixture that runs each test once per link. World 0 is the server and worlds 1 and 2 are the
// clients, and those indexes go to every rig call. SetUp only adds the worlds and starts nothing,
// so a test can still change settings, set an approval callback or subscribe to events before the
// first connection is made.
class Replication : public ::testing::TestWithParam<Link> {
 protected:
  void SetUp() override {
    rig = std::make_unique<Rig>(GetParam());
    rig->AddWorld("server");
    rig->AddWorld("client1");
    rig->AddWorld("client2");
  }

  /// Server started, both clients approved with their players.
  void ConnectBoth() {
    // gtest allows ASSERT only in functions returning void, and a failure here leaves this helper,
    // not the test that called it.
    ASSERT_TRUE(rig->StartServer());
    ASSERT_TRUE(rig->ConnectClient(1));
    ASSERT_TRUE(rig->ConnectClient(2));
    // Two objects are the two players. Client 1 was connected before client 2 had a player, so
    // both counts are polled until each client holds its own player and the other one's.
    ASSERT_TRUE(rig->StepUntil([&] { return rig->net(1).SpawnedCount() == 2 && rig->net(2).SpawnedCount() == 2; }));
  }

  /// Steps until both clients have object `id` (or its despawn, when `present` is false).
  bool Reach(NetworkObjectId id, bool present = true) {
    // Comparing each lookup with `present` lets one predicate serve both directions: with false, a
    // client counts as done when its lookup gives null. Both clients must agree in the same step.
    // The result is returned rather than asserted, so the caller can stop its own test with
    // ASSERT_TRUE.
    return rig->StepUntil(
        [&] { return (rig->Copy(1, id) != nullptr) == present && (rig->Copy(2, id) != nullptr) == present; });
  }

  // Built in SetUp rather than as a plain member, after gtest has supplied the link parameter.
  std::unique_ptr<Rig> rig;
};

TEST_P(Replication, ApprovalAdmitsOneClientAndRefusesTheOtherWithItsReason) {
  engine::LogCapture log;
  std::vector<ClientId> requests;
  // Decides by payload, so one callback admits client 1 and refuses client 2. The reason is left
  // empty on admission and is the text that client 2 is later expected to log.
  rig->net(0).SetConnectionApprovalCallback([&](const NetworkManager::ApprovalRequest& request, auto answer) {
    requests.push_back(request.clientId);
    const bool ok = request.payload == Bytes("let me in");
    answer({ok, ok, ok ? "" : "match is full"});
  });
  std::vector<ClientId> serverConnected, serverDisconnected, refusedSelf;
  // The lists are kept apart by side, because a refusal must show up on the refused client and
  // leave no trace in the server's connect or disconnect events.
  rig->net(0).OnClientConnected.Subscribe([&](ClientId id) { serverConnected.push_back(id); });
  rig->net(0).OnClientDisconnected.Subscribe([&](ClientId id) { serverDisconnected.push_back(id); });
  rig->net(2).OnClientDisconnected.Subscribe([&](ClientId id) { refusedSelf.push_back(id); });
  // The payload is set before the client starts, as it goes to the server with the connection
  // request.
  rig->net(1).settings().connectionData = Bytes("let me in");
  rig->net(2).settings().connectionData = Bytes("please");
  ASSERT_TRUE(rig->StartServer());

  ASSERT_TRUE(rig->ConnectClient(1));
  // False is the expected outcome here: a refused connection makes ConnectClient fail, so this
  // must not be an ASSERT_TRUE like the line before.
  EXPECT_FALSE(rig->ConnectClient(2));

  // Both clients reached the callback, so the second was turned away by its answer and not by
  // something earlier.
  EXPECT_EQ(requests.size(), 2u);
  const ClientId admitted = rig->net(1).LocalClientId();
  // The server keeps kServerClientId for itself, so an admitted remote client must be given a
  // different id.
  EXPECT_NE(admitted, kServerClientId);
  EXPECT_THAT(serverConnected, ElementsAre(admitted));
  EXPECT_TRUE(serverDisconnected.empty()) << "a refused client was never connected";
  EXPECT_THAT(rig->net(0).ConnectedClientIds(), ElementsAre(admitted));
  // The refused client gets one disconnect event of its own, although the server reports none for
  // it.
  EXPECT_EQ(refusedSelf.size(), 1u);
  EXPECT_FALSE(rig->net(2).IsListening());
  // Looked up under the client's logger: the server's reason has to travel over the link to be
  // found there, and it must be logged once, not repeated.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "match is full", "client2"), 1u);
  EXPECT_EQ(rig->net(2).SpawnedCount(), 0u);
  EXPECT_NE(rig->PlayerOf(0, admitted), nullptr);
}

TEST_P(Replication, AClientOfTheOldProtocolIsRefused) {
  engine::LogCapture log;
  // Only client 1 is given another version. The setting has to be in place before it connects,
  // since the version is checked during the connection attempt.
  rig->net(1).settings().protocolVersion = 1;
  ASSERT_TRUE(rig->StartServer());
  EXPECT_FALSE(rig->ConnectClient(1));
  // The expected text is built from protocol::kVersion, so raising the server's version does not
  // break the test as long as it stays different from 1.
  EXPECT_TRUE(
      log.Contains(fmt::format("protocol version mismatch: server {}, client 1", protocol::kVersion), "client1"));
  EXPECT_TRUE(rig->net(0).ConnectedClientIds().empty());
}

TEST_P(Replication, AnApprovalMayComeLaterAndOneThatNeverComesTimesOut) {
  engine::LogCapture log;
  // Keeps each answer function beyond the callback that received it. This is what lets the test
  // answer one client many steps later and the other one after its connection has gone.
  std::vector<std::pair<ClientId, NetworkManager::ApprovalAnswer>> waiting;
  rig->net(0).settings().approvalTimeoutSeconds = 1.0f;
  rig->net(0).SetConnectionApprovalCallback([&](const NetworkManager::ApprovalRequest& request, auto answer) {
    waiting.emplace_back(request.clientId, answer);
  });
  ASSERT_TRUE(rig->StartServer());
  // StartClient is used in place of ConnectClient because no outcome can come yet. Both requests
  // have to be pending at the same time.
  ASSERT_TRUE(rig->StartClient(1));
  ASSERT_TRUE(rig->StartClient(2));
  ASSERT_TRUE(rig->StepUntil([&] { return waiting.size() == 2; }));
  // Ten steps without an answer must leave the client waiting: silence from the callback is
  // neither a yes nor a no.
  rig->Step(10);
  EXPECT_FALSE(rig->net(1).IsConnectedClient());

  waiting[0].second({true, true, ""});  // answered late, from outside the receive path
  // One object, not two: client 2 is still unapproved and so has no player for client 1 to see.
  ASSERT_TRUE(rig->StepUntil([&] { return rig->net(1).IsConnectedClient() && rig->net(1).SpawnedCount() == 1; }));

  // The second is never answered: the server closes it after the timeout, and the client hears why.
  ASSERT_TRUE(rig->StepUntil([&] { return !rig->net(2).IsListening(); }, 300));
  EXPECT_TRUE(log.Contains("approval timed out", "client2"));
  EXPECT_EQ(rig->net(0).ConnectedClientIds().size(), 1u);
  // A late answer for a client that is gone does nothing.
  waiting[1].second({true, true, ""});
  rig->Step(5);
  EXPECT_EQ(rig->net(0).ConnectedClientIds().size(), 1u);
}

TEST_P(Replication, SpawnCarriesTheValuesSetBeforeItAndFiresNoEvents) {
  ConnectBoth();
  // The setup function writes its values before the object is spawned, on the parent and on a
  // component of its first child, so they have to travel inside the spawn itself.
  NetworkObject* thing = rig->SpawnThing([](TestState& s) {
    s.count.SetValue(42);
    s.speed.SetValue(2.5f);
    s.flag.SetValue(true);
    s.small.SetValue(200);
    s.velocity.SetValue({3, 4});
    s.place.SetValue({-25, -11, 0});
    s.item.SetValue({300, 2});
    s.marks.Add(1);
    // Two entries matter for the spawn line below, which prints the list's length: marks=2.
    s.marks.Add(2);
    s.gameObject().children()[0]->GetComponent<ChildState>()->level.SetValue(9);
  });
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(Reach(id));
  for (size_t i : {1u, 2u}) {
    TestState* s = rig->StateOf(i, id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count.Value(), 42);
    // 2.5 has an exact binary form, so an exact comparison holds after the trip over the wire.
    EXPECT_EQ(s->speed.Value(), 2.5f);
    EXPECT_TRUE(s->flag.Value());
    EXPECT_EQ(s->small.Value(), 200);
    EXPECT_EQ(s->velocity.Value(), (engine::Vec2{3, 4}));
    EXPECT_EQ(s->place.Value(), (engine::Vec3{-25, -11, 0}));
    EXPECT_EQ(s->item.Value(), (TestItem{300, 2}));
    EXPECT_THAT(s->marks.Values(), ElementsAre(1, 2));
    EXPECT_THAT(s->events, ElementsAre("spawn count=42 marks=2")) << "values arrive before OnNetworkSpawn, no events";
    auto* child = s->gameObject().children()[0]->GetComponent<ChildState>();
    EXPECT_EQ(child->level.Value(), 9);
    // One spawn per copy also for the component on the child, which belongs to the same network
    // object as its parent.
    EXPECT_EQ(child->spawns, 1);
    EXPECT_TRUE(child->events.empty());
    // The object was spawned without naming an owner, so neither client may believe that it owns
    // it.
    EXPECT_FALSE(rig->Copy(i, id)->IsOwner());
  }
  // The server's own copy went through the same setters and also shows just the spawn line,
  // because writes before a spawn are initial state and not changes.
  EXPECT_THAT(thing->gameObject().GetComponent<TestState>()->events, ElementsAre("spawn count=42 marks=2"));
}

TEST_P(Replication, ChangesFireEventsWithKindsOrderAndOldValuesOnlyOnClients) {
  ConnectBoth();
  // Spawned without a setup function, so count starts at 7 and marks empty, the values from which
  // the events below are reckoned.
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(Reach(id));
  auto& s = *thing->gameObject().GetComponent<TestState>();
  {
    engine::World::Scope scope(rig->world(0));
    s.count.SetValue(8);
    s.count.SetValue(9);     // the last value of the frame wins
    s.flag.SetValue(false);  // unchanged: no change at all
    s.item.SetValue({300, 2});
    // The list goes [5], [5,6], [4,5,6], [4,50,6], [4,50], [50], []. Each real change is sent as
    // its own event with kind, index, value and old value, so Set(1, 50) gives "Value 1 50 5",
    // RemoveAt(2) reports the removed 6, and Remove(4) reports index 0, where the 4 was found.
    s.marks.Add(5);
    s.marks.Add(6);
    s.marks.Insert(0, 4);
    s.marks.Set(1, 50);
    s.marks.Set(1, 50);  // the same value: no change
    s.marks.RemoveAt(2);
    s.marks.Remove(4);
    s.marks.Clear();
  }
  // Ten lines are expected in all: one spawn, seven list changes and two value changes. The wait
  // ends at nine on client 2, and the three steps after it let the rest arrive on both clients and
  // would also bring out a surplus event.
  ASSERT_TRUE(rig->StepUntil([&] { return rig->StateOf(2, id)->events.size() >= 9; }));
  rig->Step(3);
  for (size_t i : {1u, 2u}) {
    // Though count was set first, its event follows the list events: list operations are replayed
    // one by one in the order made, while a plain value is compared when it is sent and yields one
    // event. Hence 7, 8, 9 arrives as "count 7->9", and flag gives no line.
    EXPECT_THAT(rig->StateOf(i, id)->events,
                ElementsAre("spawn count=7 marks=0", "marks Add 0 5 0", "marks Add 1 6 0", "marks Insert 0 4 0",
                            "marks Value 1 50 5", "marks RemoveAt 2 6 0", "marks Remove 0 4 0", "marks Clear 0 0 0",
                            "count 7->9", "item (0,0)->(300,2)"))
        << "world " << i;
    EXPECT_EQ(rig->StateOf(i, id)->marks.Count(), 0);
  }
  EXPECT_THAT(s.events, ElementsAre("spawn count=7 marks=0")) << "the server's copy fires no events";

  // A later frame: one change, one event with the old value.
  {
    engine::World::Scope scope(rig->world(0));
    s.count.SetValue(10);
  }
  ASSERT_TRUE(rig->StepUntil([&] { return rig->StateOf(1, id)->count.Value() == 10; }));
  // The old value is 9, the last one the client received, and neither the starting 7 nor the
  // overwritten 8.
  EXPECT_EQ(rig->StateOf(1, id)->events.back(), "count 9->10");
}

TEST_P(Replication, DespawnArrivesAfterEverythingElseAboutTheObject) {
  ConnectBoth();
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(Reach(id));
  std::vector<std::string> journal;
  // The journal pointer is static, so the copies in all worlds write to this one list. It is set
  // once both clients have the object, which keeps the spawn lines out.
  TestState::journal = &journal;
  {
    engine::World::Scope scope(rig->world(0));
    auto& s = *thing->gameObject().GetComponent<TestState>();
    s.count.SetValue(11);
    s.marks.Add(3);
    s.buff(std::string("bye"));
    thing->Despawn();
  }
  const bool gone = Reach(id, false);
  // Cleared before the ASSERT below can return. The vector is local, and a static pointer left
  // behind would dangle for the next test.
  TestState::journal = nullptr;
  ASSERT_TRUE(gone);
  EXPECT_EQ(rig->net(0).FindSpawned(id), nullptr);
  std::vector<std::string> onClient1;
  for (const auto& line : journal) {
    // "client1: " is nine characters long, so substr(9) leaves the bare event. Client 2 writes to
    // the same journal, and its lines are dropped because the order between two clients is not
    // what is being tested.
    if (line.starts_with("client1: ")) onClient1.push_back(line.substr(9));
  }
  // In the order made: the list change and the call, then the pending change flushed before the
  // despawn, then the despawn.
  EXPECT_THAT(onClient1, ElementsAre("marks Add 0 3 0", "buff bye", "count 7->11", "despawn"));
  EXPECT_THAT(journal, ::testing::Contains("server: despawn"));
}

TEST_P(Replication, DestroyingASpawnedObjectDespawnsIt) {
  ConnectBoth();
  NetworkObject* thing = rig->SpawnThing();
  // The id is copied out first, since the object may not be touched once it has been destroyed.
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(Reach(id));
  // Despawn is not called here. Destroying the game object on the server has to be enough to
  // remove the copies on both clients.
  rig->world(0).Destroy(&thing->gameObject());
  ASSERT_TRUE(Reach(id, false));
  EXPECT_EQ(rig->net(0).FindSpawned(id), nullptr);
}

TEST_P(Replication, ALateClientGetsEveryObjectWithItsCurrentValuesThenItsPlayer) {
  ASSERT_TRUE(rig->StartServer());
  ASSERT_TRUE(rig->ConnectClient(1));
  NetworkObject* thing = rig->SpawnThing();
  const NetworkObjectId id = thing->Id();
  // Reach cannot be used yet: it asks client 2 as well, which has not connected.
  ASSERT_TRUE(rig->StepUntil([&] { return rig->Copy(1, id) != nullptr; }));
  {
    engine::World::Scope scope(rig->world(0));
    auto& s = *thing->gameObject().GetComponent<TestState>();
    s.count.SetValue(99);
    s.marks.Add(7);
    // This moves the object itself, unlike the replicated `place` value, so it checks that a late
    // spawn carries the present position and not the one at which the object was first made.
    thing->gameObject().SetPosition({2, 3, 0});
  }
  // Gives the changes time to go out to client 1 before client 2 exists as a connection. Client 2
  // can then learn them from its spawn data alone.
  rig->Step(5);

  std::vector<std::string> seenAtConnect;
  // The line is put together inside the event, not after ConnectClient returns. It therefore shows
  // what the client already had when the game was told of the connection: all objects, its own
  // player among them.
  rig->net(2).OnClientConnected.Subscribe([&](ClientId self) {
    seenAtConnect.push_back(fmt::format("connected {} objects={} mine={}", self == rig->net(2).LocalClientId(),
                                        rig->net(2).SpawnedCount(), rig->PlayerOf(2, self) != nullptr));
  });
  ASSERT_TRUE(rig->ConnectClient(2));
  ASSERT_TRUE(rig->StepUntil([&] { return !seenAtConnect.empty(); }));
  // Three objects: the thing, client 1's player, its own player.
  EXPECT_THAT(seenAtConnect, ElementsAre("connected true objects=3 mine=true"));
  TestState* late = rig->StateOf(2, id);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->count.Value(), 99);
  EXPECT_THAT(late->marks.Values(), ElementsAre(7));
  // A single spawn line with count=99 and marks=1: the joiner sees the present state as its
  // starting state and gets no "count 7->99" or "marks Add" for what happened before it came.
  EXPECT_THAT(late->events, ElementsAre("spawn count=99 marks=1"));
  EXPECT_EQ(late->gameObject().position(), (engine::Vec3{2, 3, 0}));
}

TEST_P(Replication, EachApprovedConnectionGetsOnePlayerObjectThatItOwns) {
  ConnectBoth();
  const ClientId a = rig->net(1).LocalClientId();
  const ClientId b = rig->net(2).LocalClientId();
  EXPECT_NE(a, b);
  // The same questions are put to all three worlds, because the ids and the owner must agree
  // everywhere while IsOwner depends on who is asking.
  for (size_t world : {0u, 1u, 2u}) {
    NetworkObject* pa = rig->PlayerOf(world, a);
    NetworkObject* pb = rig->PlayerOf(world, b);
    ASSERT_NE(pa, nullptr) << world;
    ASSERT_NE(pb, nullptr) << world;
    // Copies of one player share the server's object id, and messages about it name it by that id.
    EXPECT_EQ(pa->Id(), rig->PlayerOf(0, a)->Id());
    // True in world 1 alone for client 1's player. The server runs the object but is not its
    // owner, so world 0 answers false for both players.
    EXPECT_EQ(pa->IsOwner(), world == 1) << world;
    EXPECT_EQ(pb->IsOwner(), world == 2) << world;
    EXPECT_EQ(pa->gameObject().GetComponent<TestState>()->OwnerClientId(), a);
  }
  EXPECT_THAT(rig->net(0).ConnectedClientIds(), ElementsAre(a, b));
  // A client lists just itself, while the server lists both in the order in which they connected.
  EXPECT_THAT(rig->net(1).ConnectedClientIds(), ElementsAre(a));
}

TEST_P(Replication, DisconnectsAreReportedOnBothSidesAndTheLeaversObjectsGo) {
  ConnectBoth();
  const ClientId a = rig->net(1).LocalClientId();
  const ClientId b = rig->net(2).LocalClientId();
  // The empty braces stand for no setup function. With this object client 1 owns two, so the
  // cleanup is checked for more than the player.
  NetworkObject* owned = rig->SpawnThing({}, a);  // a second object owned by client 1
  const NetworkObjectId ownedId = owned->Id();
  // Ids are taken while the objects exist, as the checks after the disconnect can look them up
  // only by id.
  const NetworkObjectId playerA = rig->PlayerOf(0, a)->Id();
  ASSERT_TRUE(Reach(ownedId));
  std::vector<ClientId> onServer, onA, onB;
  rig->net(0).OnClientDisconnected.Subscribe([&](ClientId id) {
    // Its objects are gone by the time the server hears of it.
    EXPECT_EQ(rig->net(0).FindSpawned(playerA), nullptr);
    onServer.push_back(id);
  });
  rig->net(1).OnClientDisconnected.Subscribe([&](ClientId id) { onA.push_back(id); });
  rig->net(2).OnClientDisconnected.Subscribe([&](ClientId id) { onB.push_back(id); });

  {
    engine::World::Scope scope(rig->world(1));
    rig->net(1).Shutdown();  // client 1 leaves
  }
  // Checked without a step in between: Shutdown raises the leaving client's own event and removes
  // its copies before it returns.
  EXPECT_THAT(onA, ElementsAre(a));
  EXPECT_EQ(rig->net(1).SpawnedCount(), 0u) << "a stopped client removes its copies";
  // The server learns of the departure over the link, so this part needs steps. Both conditions
  // are waited for because client 2 hears of the despawn from the server, later than the server
  // itself.
  ASSERT_TRUE(rig->StepUntil([&] { return !onServer.empty() && rig->Copy(2, ownedId) == nullptr; }));
  EXPECT_THAT(onServer, ElementsAre(a));
  EXPECT_EQ(rig->Copy(2, playerA), nullptr);
  EXPECT_EQ(rig->net(0).FindSpawned(ownedId), nullptr);
  EXPECT_THAT(rig->net(0).ConnectedClientIds(), ElementsAre(b));

  {
    engine::World::Scope scope(rig->world(0));
    rig->net(0).Shutdown();  // the server goes away: client 2 loses it
  }
  // Again without a step: a stopping server reports its remaining client during Shutdown, which
  // makes the list a, b.
  EXPECT_THAT(onServer, ElementsAre(a, b));
  ASSERT_TRUE(rig->StepUntil([&] { return !onB.empty(); }));
  // A client that loses the server is given its own id in the event, not the server's.
  EXPECT_THAT(onB, ElementsAre(b));
  EXPECT_FALSE(rig->net(2).IsListening());
  EXPECT_EQ(rig->net(2).SpawnedCount(), 0u);
}

TEST_P(Replication, AClientCannotWriteReplicatedValues) {
  ConnectBoth();
  NetworkObject* thing = rig->SpawnThing();
  ASSERT_TRUE(Reach(thing->Id()));
  // Started after the object has arrived, so the count below covers just the two writes.
  engine::LogCapture log;
  TestState* copy = rig->StateOf(1, thing->Id());
  {
    engine::World::Scope scope(rig->world(1));
    copy->count.SetValue(1000);
    copy->marks.Add(1);
  }
  // Still 7, the starting value: the write is turned down before it touches the local copy, so the
  // client does not drift away from the server.
  EXPECT_EQ(copy->count.Value(), 7);
  EXPECT_EQ(copy->marks.Count(), 0);
  // One warning for the plain value and one for the list, which shows that both kinds of
  // replicated field make the check.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "only the server writes replicated values", "client1"), 2u);
}

/// Hands out copies from a little stock and takes them back, as the pool does.
class CountingHandler : public NetworkManager::SpawnHandler {
 public:
  explicit CountingHandler(engine::World& w) : world(w) {}
  // Returns an object that is made but not yet spawned. The recorded text proves that owner,
  // position and rotation from the spawn message are handed over before the copy exists.
  NetworkObject* Instantiate(ClientId owner, engine::Vec3 position, float rotation) override {
    made.push_back(fmt::format("make owner={} at ({},{}) rot={}", owner, position.x, position.y, rotation));
    engine::GameObject* go = world.Instantiate(ThingTemplate(), position, rotation);
    return go->GetComponent<NetworkObject>();
  }
  void Destroy(NetworkObject* object) override {
    // Reads the last event before putting the object away. If that is "despawn", the despawn hook
    // had already run when the handler got the object back.
    const auto* s = object->gameObject().GetComponent<TestState>();
    made.push_back(fmt::format("take back after {}", s->events.back()));
    // The object is switched off and remembered, not destroyed. The world goes on owning it, and
    // `kept` holds plain pointers that are good as long as the world keeps the objects.
    object->gameObject().SetActive(false);
    kept.push_back(object);
  }
  engine::World& world;
  std::vector<std::string> made;
  std::vector<NetworkObject*> kept;
};

TEST_P(Replication, ClientsMakeAndRemoveCopiesThroughTheTemplatesSpawnHandler) {
  ConnectBoth();
  auto handler = std::make_shared<CountingHandler>(rig->world(1));
  // Registered on client 1 alone, leaving client 2 to remove its copy in the default way for
  // comparison.
  rig->net(1).AddSpawnHandler(ThingTemplate(), handler);
  NetworkObject* thing = nullptr;
  {
    engine::World::Scope scope(rig->world(0));
    // Made by hand rather than with SpawnThing so that position and rotation are known values:
    // (4,5) and 90 must come out again in the handler's text.
    engine::GameObject* go = rig->world(0).Instantiate(ThingTemplate(), {4, 5, 0}, 90.0f);
    thing = go->GetComponent<NetworkObject>();
    thing->SpawnWithOwnership(rig->net(2).LocalClientId());
  }
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(Reach(id));
  thing->Despawn();
  ASSERT_TRUE(Reach(id, false));
  EXPECT_THAT(handler->made, ElementsAre(fmt::format("make owner={} at (4,5) rot=90", rig->net(2).LocalClientId()),
                                         "take back after despawn"));
  ASSERT_EQ(handler->kept.size(), 1u);
  EXPECT_FALSE(handler->kept[0]->IsSpawned());
  EXPECT_NE(rig->world(1).Get(handler->kept[0]->gameObject().id()), nullptr) << "a handler's copy is not destroyed";
  // Without a handler (client 2) the copy was destroyed.
  EXPECT_EQ(rig->world(2).FindRoot("test_thing"), nullptr);
}

TEST_P(Replication, CountersTrackEachConnection) {
  ConnectBoth();
  const ClientId a = rig->net(1).LocalClientId();
  // Taken as a copy, so later traffic does not alter it and the difference can be reckoned.
  const auto before = rig->net(0).CountersFor(a);
  EXPECT_GT(before.messagesOut, 0u);
  EXPECT_GT(before.bytesIn, 0u);
  NetworkObject* player = rig->PlayerOf(1, a);
  {
    engine::World::Scope scope(rig->world(1));
    player->gameObject().GetComponent<TestState>()->move(engine::Vec3{1, 2, 0});
  }
  ASSERT_TRUE(rig->StepUntil([&] { return rig->net(0).CountersFor(a).messagesIn > before.messagesIn; }));
  const auto after = rig->net(0).CountersFor(a);
  // The call, and before its first use the message that names its one-byte index.
  EXPECT_EQ(after.messagesIn, before.messagesIn + 2);
  EXPECT_EQ(after.dropped, 0u);
  // The totals cover every connection of the server, client 2's too, so they can be no smaller
  // than the figure for client 1.
  EXPECT_GE(rig->net(0).Totals().messagesOut, after.messagesOut);
  // Both ends must agree on the number of messages from the start of the connection, those of the
  // handshake included.
  EXPECT_EQ(rig->net(1).CountersFor(kServerClientId).messagesOut, after.messagesIn);
}

// The last argument turns the link into the test's suffix. gtest needs those names to be unique
// and free of characters other than letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Links, Replication, ::testing::Values(Link::Memory, Link::Enet, Link::WebSocket),
                         [](const auto& test) { return std::string(ToString(test.param)); });

// ---------------------------------------------------------------- memory-only

TEST(ReplicationOverALossyLink, EndsInTheSameStateWithTheSameEventsAsALosslessOne) {
  // Plays the same script on either link and returns what the client ended up with. It uses EXPECT
  // throughout, because ASSERT does not compile in a function that returns a value.
  auto run = [](bool lossy) {
    Rig rig(Link::Memory);
    // Set before any world is added, so the handshake and the spawn have to survive the loss as
    // well. A quarter of the packets is lost, a fifth is doubled, and the jitter can put them out
    // of order.
    if (lossy) rig.memory().SetConditions({.latency = 0.05f, .jitter = 0.04f, .loss = 0.25f, .duplicate = 0.2f});
    rig.AddWorld("server");
    rig.AddWorld("client1");
    EXPECT_TRUE(rig.StartServer());
    EXPECT_TRUE(rig.ConnectClient(1, 3000));
    NetworkObject* thing = rig.SpawnThing();
    auto& s = *thing->gameObject().GetComponent<TestState>();
    // Adds 0 to 59 and drops the front on each of the 20 frames divisible by 3, so the list must
    // end as 20 to 59. The call is made on frames 0, 7 and so on up to 56, nine times. Nothing
    // waits for the client to have the object first.
    for (int frame = 0; frame < 60; ++frame) {
      {
        engine::World::Scope scope(rig.world(0));
        s.count.SetValue(frame);
        s.marks.Add(static_cast<uint8_t>(frame));
        if (frame % 3 == 0) s.marks.RemoveAt(0);
        if (frame % 7 == 0) s.hit(engine::Vec3{static_cast<float>(frame), 0, 0}, engine::Vec2{1, 1});
      }
      rig.Step();
    }
    const NetworkObjectId id = thing->Id();
    // The copy is looked up before it is read, as the spawn itself may still be on its way.
    EXPECT_TRUE(rig.StepUntil([&] { return rig.StateOf(1, id) && rig.StateOf(1, id)->count.Value() == 59; }, 3000));
    // Goes on for 60 steps after the last value has arrived, so that delayed duplicates can land
    // and show up if they are applied twice.
    rig.Step(60);
    TestState* copy = rig.StateOf(1, id);
    std::vector<std::string> listEvents;
    // List events are compared in full because each operation counts. For count the result holds
    // the last value alone, so the two runs need not pass through the same intermediate values.
    for (const auto& e : copy->events) {
      if (e.starts_with("marks")) listEvents.push_back(e);
    }
    return std::make_tuple(copy->marks.Values(), listEvents, copy->calls, copy->count.Value());
  };
  // The lossless run supplies the expected list, events and calls, so the script can change
  // without new literals here.
  const auto clean = run(false);
  const auto lossy = run(true);
  EXPECT_EQ(std::get<0>(lossy), std::get<0>(clean));
  EXPECT_EQ(std::get<1>(lossy), std::get<1>(clean));
  EXPECT_EQ(std::get<2>(lossy), std::get<2>(clean));
  EXPECT_EQ(std::get<3>(lossy), 59);
}

// A server that broadcasts the match result and stops at once: the result and the close reach the
// client in one receive loop, and the client still runs the call before it hears of the end.
TEST(ReplicationOverMemory, WhatTheServerSentJustBeforeItStoppedIsPublishedBeforeTheEnd) {
  Rig rig(Link::Memory);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  NetworkObject* thing = rig.SpawnThing();
  const NetworkObjectId id = thing->Id();
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Copy(1, id) != nullptr; }));
  {
    engine::World::Scope scope(rig.world(0));
    TestState& state = *rig.StateOf(0, id);
    // A call, a value change and the stop follow each other without a step, so nothing has been
    // received by the client when the server is already gone.
    state.gameEnd({2, 1});
    state.count.SetValue(9);
    rig.net(0).Shutdown();
  }
  std::vector<std::string> journal;
  // Set after the server has stopped. Its own despawn lines are therefore not in the journal, and
  // the expected list holds the client's side only.
  TestState::journal = &journal;
  rig.net(1).OnClientDisconnected.Subscribe([&](ClientId) { journal.push_back("disconnected"); });
  const bool ended = rig.StepUntil([&] { return !rig.net(1).IsListening(); });
  TestState::journal = nullptr;
  ASSERT_TRUE(ended);
  // The thing and the client's player go with the session, then the game hears of the end.
  EXPECT_THAT(journal, ElementsAre("client1: gameEnd 2 1", "client1: count 7->9", "client1: despawn",
                                   "client1: despawn", "disconnected"));
}

TEST(ReplicationOverMemory, AVanishedClientIsNoticedAfterTheTimeout) {
  Rig rig(Link::Memory);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  rig.net(0).settings().clientTimeoutSeconds = 2.0f;
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  const ClientId a = rig.net(1).LocalClientId();
  std::vector<ClientId> gone;
  rig.net(0).OnClientDisconnected.Subscribe([&](ClientId id) { gone.push_back(id); });
  // The static_cast relies on this test being fixed to the memory link. Vanish makes the client
  // fall silent without a goodbye, so the server can find out by its timeout and in no other way.
  static_cast<MemoryTransport*>(rig.net(1).transport())->Vanish();
  // Measured with the server world's clock, not with real time, so the result does not depend on
  // how fast the machine steps the rig.
  const float start = rig.world(0).time();
  ASSERT_TRUE(rig.StepUntil([&] { return !gone.empty(); }, 600));
  EXPECT_THAT(gone, ElementsAre(a));
  const float took = rig.world(0).time() - start;
  // Not before the two seconds set above, so a slow client is not cut off early, and at most half
  // a second after them.
  EXPECT_GE(took, 2.0f);
  EXPECT_LE(took, 2.5f);
  EXPECT_EQ(rig.PlayerOf(0, a), nullptr);
}

TEST(ReplicationOverMemory, SpawningIsRefusedForUnregisteredTemplatesAndOffTheServer) {
  engine::LogCapture log;
  Rig rig(Link::Memory);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  // Static, so the template outlives the rig that makes objects from it. It has a NetworkObject
  // like any other, which leaves the missing registration as the one ground for refusal.
  static const engine::Template stray{"stray", [](engine::GameObject& g) { g.AddComponent<NetworkObject>(); }};
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  {
    engine::World::Scope scope(rig.world(0));
    auto* o = rig.world(0).Instantiate(stray)->GetComponent<NetworkObject>();
    // Spawn reports a refusal through the log and the unchanged IsSpawned, so the caller has to
    // look there.
    o->Spawn();
    EXPECT_FALSE(o->IsSpawned());
  }
  {
    engine::World::Scope scope(rig.world(1));
    // This template spawns on the server in other tests, so here the refusal comes from the world
    // being a client.
    auto* o = rig.world(1).Instantiate(ThingTemplate())->GetComponent<NetworkObject>();
    o->Spawn();
    EXPECT_FALSE(o->IsSpawned());
  }
  EXPECT_TRUE(log.Contains("its template is not registered", "server"));
  EXPECT_TRUE(log.Contains("only a running server spawns objects", "client1"));
}

}  // namespace
}  // namespace skiprock::net::testing
