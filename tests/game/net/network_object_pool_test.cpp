// The network object pool: prewarming, first-in-first-out reuse, placement, its spawn handlers on
// a client, ClearPool, and a second pool removing itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/net/network_object_pool.h"
#include "game/net/pooled_ref.h"
#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/netcode.h"

namespace skiprock::game {
namespace {

using ::testing::ElementsAre;

/// Numbers each instance as it is made, so that a test can tell instances apart.
class Serial : public net::NetworkBehaviour {
 public:
  // The default of 5 differs from the 10, 11 and 12 written in the network test, so a copy that
  // merely kept its default would be noticed.
  net::NetworkVariable<int32_t> hp{this, 5};
  // Incrementing before the assignment makes the first instance number 1. The number is set when
  // the instance is made and not on reuse, which is how a recycled instance is told from a new
  // one.
  void Awake() override { number = ++made; }
  void OnNetworkSpawn() override { ++spawns; }
  int number = 0;
  int spawns = 0;
  // Shared by both templates and by every world in the process, so numbers run on across them: an
  // Item made after four Balls is number 5.
  static inline int made = 0;
};

// The function-local static gives one Template object that lasts for the whole run, so the pointer
// stored in a pool's row stays valid and requests name the same object.
const engine::Template& Ball() {
  static const engine::Template t{"pool_ball", [](engine::GameObject& g) {
                                    g.AddComponent<net::NetworkObject>();
                                    g.AddComponent<Serial>();
                                  }};
  return t;
}

// Builds the same components as Ball, so whatever differs between the two in a test comes from the
// template and not from the instances.
const engine::Template& Item() {
  static const engine::Template t{"pool_item", [](engine::GameObject& g) {
                                    g.AddComponent<net::NetworkObject>();
                                    g.AddComponent<Serial>();
                                  }};
  return t;
}

// The object must be non-null and carry a Serial, as instances of both templates do.
int NumberOf(net::NetworkObject* o) { return o->gameObject().GetComponent<Serial>()->number; }

/// A pool object as the scene authors it: built from a template whose rows are filled in.
engine::GameObject* MakePool(engine::World& w, std::vector<PoolConfigObject> rows) {
  engine::GameObject* go = w.CreateObject("NetworkObjectPool");
  // Callers query the pool as soon as this returns, with no world step between, so the rows have
  // to be prewarmed while the component is being added.
  go->AddComponent<NetworkObjectPool>(std::move(rows));
  return go;
}

class Pool : public ::testing::Test {
 protected:
  // The counter is static and outlives a test, so without this reset the expected numbers would
  // depend on which tests ran before.
  void SetUp() override { Serial::made = 0; }
  engine::World world{"pool"};
  // Declared after world because it refers to it: members are destroyed in reverse order, so the
  // scope ends before its world does.
  engine::World::Scope scope{world};
};

TEST_F(Pool, PrewarmsEachRowAndHandsInstancesOutFirstInFirstOut) {
  // Three Balls become numbers 1 to 3, while the Item row is registered with nothing waiting in
  // it.
  MakePool(world, {{&Ball(), 3}, {&Item(), 0}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  ASSERT_NE(pool, nullptr);
  EXPECT_TRUE(pool->HasInitialized());
  EXPECT_EQ(pool->IdleCount(Ball()), 3u);
  EXPECT_EQ(pool->IdleCount(Item()), 0u);
  EXPECT_EQ(Serial::made, 3) << "a row with PrewarmCount 0 makes no instance";
  net::NetworkManager& net = net::NetworkManager::Of(world);
  EXPECT_TRUE(net.HasSpawnHandler(Ball()));
  EXPECT_TRUE(net.HasSpawnHandler(Item()));
  for (engine::GameObject* root : world.roots()) {
    if (root->name() == "pool_ball") {
      EXPECT_FALSE(root->activeSelf()) << "idle instances are inactive";
    }
  }

  std::vector<int> order;
  // Four requests against three idle instances: the first three drain the queue and the fourth
  // forces a new one. A different x for each shows that the placement is applied to every request.
  for (int i = 0; i < 4; ++i) {
    net::NetworkObject* o = pool->GetNetworkObject(Ball(), {static_cast<float>(i), 2, 0}, 45.0f);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->gameObject().activeSelf());
    EXPECT_EQ(o->gameObject().position(), (engine::Vec3{static_cast<float>(i), 2, 0}));
    EXPECT_EQ(o->gameObject().rotation(), 45.0f);
    order.push_back(NumberOf(o));
  }
  EXPECT_THAT(order, ElementsAre(1, 2, 3, 4)) << "the three prewarmed in order, then a new one";
  EXPECT_EQ(pool->IdleCount(Ball()), 0u) << "a new instance joins no queue until it is returned";

  net::NetworkObject* first = pool->GetNetworkObject(Item());
  // Four Balls exist by now, three prewarmed and one made on demand, so the first Item is number
  // 5.
  EXPECT_EQ(NumberOf(first), 5) << "the first request of an empty row makes an instance";
}

TEST_F(Pool, ReturnedInstancesGoToTheBackOfTheQueueAndComeBackAtTheOrigin) {
  MakePool(world, {{&Ball(), 1}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  // Placed off the origin and turned, so that the later checks on a can tell a reset from a
  // position that never changed.
  net::NetworkObject* a = pool->GetNetworkObject(Ball(), {5, 5, 0}, 90.0f);
  net::NetworkObject* b = pool->GetNetworkObject(Ball());
  // b goes back before a although it was taken later, so the queue reads b, a. An order based on
  // age or on the last return would hand out a first.
  pool->ReturnNetworkObject(b, Ball());
  pool->ReturnNetworkObject(a, Ball());
  EXPECT_FALSE(a->gameObject().activeSelf());
  EXPECT_EQ(pool->IdleCount(Ball()), 2u);
  net::NetworkObject* again = pool->GetNetworkObject(Ball());
  EXPECT_EQ(again, b);
  EXPECT_EQ(again->gameObject().position(), (engine::Vec3{0, 0, 0}));
  EXPECT_EQ(pool->GetNetworkObject(Ball()), a);
  EXPECT_EQ(a->gameObject().position(), (engine::Vec3{0, 0, 0}));
  EXPECT_EQ(a->gameObject().rotation(), 0.0f);
}

TEST_F(Pool, AReferenceFromAnEarlierUseNeverReachesTheInstancesNextUse) {
  // With a single instance in the row, the second request must return the same one; otherwise the
  // stale reference would prove nothing about reuse.
  MakePool(world, {{&Ball(), 1}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  Serial* first = pool->GetNetworkObject(Ball())->gameObject().GetComponent<Serial>();
  const PooledRef<Serial> old(*first);
  EXPECT_EQ(old.Get(), first);
  pool->ReturnNetworkObject(first->gameObject().GetComponent<net::NetworkObject>(), Ball());
  Serial* again = pool->GetNetworkObject(Ball())->gameObject().GetComponent<Serial>();
  ASSERT_EQ(again, first) << "the same instance, handed out again";
  EXPECT_EQ(old.Get(), nullptr) << "the earlier use's reference has gone stale";
  EXPECT_EQ(PooledRef<Serial>(*again).Get(), again);

  const PooledRef<Serial> current(*again);
  world.Destroy(&again->gameObject());
  // The reference is checked after a step, once the destruction has been carried through in the
  // world.
  world.Step(0.02f);
  EXPECT_EQ(current.Get(), nullptr) << "destroyed: the world slot's generation moved on";
  EXPECT_EQ(PooledRef<Serial>().Get(), nullptr);
}

TEST_F(Pool, InitializingTwiceChangesNothingAndAddTemplateRegistersAtRunTime) {
  MakePool(world, {{&Ball(), 2}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  // A second prewarming would show as 4 idle and 4 made instead of 2 and 2.
  pool->InitializePool();
  EXPECT_EQ(pool->IdleCount(Ball()), 2u);
  EXPECT_EQ(Serial::made, 2);
  pool->AddTemplate(Item(), 2);
  EXPECT_EQ(pool->IdleCount(Item()), 2u);
  EXPECT_TRUE(net::NetworkManager::Of(world).HasSpawnHandler(Item()));
}

TEST_F(Pool, ClearPoolWithdrawsTheHandlersButKeepsTheQueues) {
  MakePool(world, {{&Ball(), 2}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  pool->ClearPool();
  EXPECT_FALSE(net::NetworkManager::Of(world).HasSpawnHandler(Ball()));
  EXPECT_TRUE(pool->HasInitialized());
  // Number 1 is the first of the two prewarmed instances, so the queue survived the clearing and
  // one instance remains in it.
  EXPECT_EQ(NumberOf(pool->GetNetworkObject(Ball())), 1);
  EXPECT_EQ(pool->IdleCount(Ball()), 1u);
}

TEST_F(Pool, ASecondPoolDestroysItselfAndTheFirstStaysTheSingleton) {
  engine::GameObject* first = MakePool(world, {{&Ball(), 1}});
  engine::GameObject* second = MakePool(world, {{&Item(), 4}});
  EXPECT_EQ(NetworkObjectPool::Singleton(), first->GetComponent<NetworkObjectPool>());
  EXPECT_TRUE(second->IsDestroyed());
  // Had the second pool prewarmed its four Items, the count would be 5.
  EXPECT_EQ(Serial::made, 1) << "the second pool prewarmed nothing";
  // The id is taken before the step because the pointer must not be used once the destroyed object
  // is gone; the lookup by id can then answer null.
  const engine::ObjectId secondId = second->id();
  world.Step(0.02f);
  EXPECT_EQ(world.Get(secondId), nullptr);
  EXPECT_EQ(NetworkObjectPool::Singleton(), first->GetComponent<NetworkObjectPool>());
}

TEST_F(Pool, AnUnknownTemplateIsTheCallersFault) {
  engine::LogCapture log;
  MakePool(world, {{&Ball(), 1}});
  NetworkObjectPool* pool = NetworkObjectPool::Singleton();
  EXPECT_EQ(pool->GetNetworkObject(Item()), nullptr);
  // The inner call takes the one prewarmed Ball and the outer one returns it under the wrong
  // template. Together with the request above, that makes the two errors counted below.
  pool->ReturnNetworkObject(pool->GetNetworkObject(Ball()), Item());
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "\"pool_item\" is not pooled"), 2u);
}

TEST_F(Pool, ADestroyedPoolWithdrawsItsHandlers) {
  engine::GameObject* go = MakePool(world, {{&Ball(), 1}});
  world.Destroy(go);
  // The step completes the destruction, after which neither the singleton nor the handler may
  // remain.
  world.Step(0.02f);
  EXPECT_EQ(NetworkObjectPool::Singleton(), nullptr);
  EXPECT_FALSE(net::NetworkManager::Of(world).HasSpawnHandler(Ball())) << "no handler may point at a pool that is gone";
}

TEST(PoolOverTheNetwork, ClientCopiesComeFromThePoolAndGoBackToIt) {
  // Reset by hand because this test needs two worlds and does not use the fixture.
  Serial::made = 0;
  net::MemoryNetwork network;
  engine::World server("server"), client("client");
  // The server comes first in the loop, so its pool takes numbers 1 and 2 and the client's 3 and
  // 4. The numbers checked further down rest on this order.
  for (engine::World* w : {&server, &client}) {
    net::NetworkManager& n = net::NetworkManager::Of(*w);
    n.SetTransport(network.CreateTransport());
    // Port 0 leaves the choice of port to the transport, so the client has to read it from
    // ListeningPort after the server has started.
    n.settings().port = 0;
    n.RegisterTemplate(Ball());
    // Entered anew for each world, so that the pool is created with its own world current.
    engine::World::Scope scope(*w);
    MakePool(*w, {{&Ball(), 2}});
  }
  net::NetworkManager& sn = net::NetworkManager::Of(server);
  net::NetworkManager& cn = net::NetworkManager::Of(client);
  ASSERT_TRUE(sn.StartServer());
  cn.settings().connectPort = sn.ListeningPort();
  ASSERT_TRUE(cn.StartClient());
  // The server steps before the client in each round, so what it sends can be met by the client's
  // step of the same round.
  auto step = [&](int n) {
    for (int i = 0; i < n; ++i) {
      server.Step(1.0f / 60);
      client.Step(1.0f / 60);
    }
  };
  step(5);
  ASSERT_TRUE(cn.IsConnectedClient());
  // No scope is open here, so the world is named directly instead of going through
  // NetworkObjectPool::Singleton.
  NetworkObjectPool* clientPool = client.Singleton<NetworkObjectPool>();
  std::vector<net::NetworkObject*> balls;
  {
    engine::World::Scope scope(server);
    for (int i = 0; i < 3; ++i) {
      net::NetworkObject* ball = NetworkObjectPool::Singleton()->GetNetworkObject(Ball(), {1.0f * i, 0, 0}, 0);
      // Written before Spawn, so the values 10, 11 and 12 belong to the state the client's copies
      // start from.
      ball->gameObject().GetComponent<Serial>()->hp.SetValue(10 + i);
      ball->Spawn();
      balls.push_back(ball);
    }
  }
  step(3);
  ASSERT_EQ(cn.SpawnedCount(), 3u);
  EXPECT_EQ(clientPool->IdleCount(Ball()), 0u) << "two copies from the queue, one made anew";
  std::vector<int> numbers;
  for (net::NetworkObject* ball : balls) {
    // Copies are matched by network id, since a server instance and its copy have different serial
    // numbers.
    net::NetworkObject* copy = cn.FindSpawned(ball->Id());
    ASSERT_NE(copy, nullptr);
    numbers.push_back(NumberOf(copy));
    EXPECT_EQ(copy->gameObject().GetComponent<Serial>()->hp.Value(),
              ball->gameObject().GetComponent<Serial>()->hp.Value());
    EXPECT_EQ(copy->gameObject().position(), ball->gameObject().position());
  }
  // Server prewarmed 1, 2 (and made 5 for its third ball); the client prewarmed 3, 4 and made 6.
  EXPECT_THAT(numbers, ElementsAre(3, 4, 6));

  // The server destroys its balls outright; the client's copies go back to its pool.
  for (net::NetworkObject* ball : balls) server.Destroy(&ball->gameObject());
  step(3);
  EXPECT_EQ(cn.SpawnedCount(), 0u);
  EXPECT_EQ(clientPool->IdleCount(Ball()), 3u);
  // Reused in the order they came back, with fresh values from the next spawn.
  {
    engine::World::Scope scope(server);
    net::NetworkObject* ball = NetworkObjectPool::Singleton()->GetNetworkObject(Ball());
    ball->Spawn();
  }
  step(3);
  ASSERT_EQ(cn.SpawnedCount(), 1u);
  engine::World::Scope scope(client);
  // Three copies were idle and the new spawn took one, leaving two; a copy made anew would have
  // left three.
  EXPECT_EQ(clientPool->IdleCount(Ball()), 2u);
  sn.Shutdown();
  cn.Shutdown();
}

}  // namespace
}  // namespace skiprock::game
