// Registry instances sharing one Redis (a redis-server of the test's own), through their HTTP API.
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <thread>

#include "platform/engine/log.h"
#include "redis_test_server.h"
#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// The client is declared after the service, so it is destroyed first, before the service it talks
// to.
struct Instance {
  std::unique_ptr<RegistryService> service;
  std::unique_ptr<RegistryClient> client;
};

class RedisRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(redis.Start()) << redis.Error(); }

  // Port 0 lets the system pick a free port, so several instances can run side by side; all of
  // them share this test's Redis.
  RegistryOptions Options() {
    RegistryOptions options;
    options.port = 0;
    options.store = redis.Url();
    return options;
  }

  // The client is made after Start because the chosen port is known only then. A failed start is
  // recorded with ADD_FAILURE, since gtest's ASSERT macros cannot be used in a function that
  // returns a value.
  Instance StartInstance(RegistryOptions options) {
    Instance instance;
    instance.service = std::make_unique<RegistryService>(std::move(options));
    if (auto error = instance.service->Start()) ADD_FAILURE() << *error;
    instance.client = std::make_unique<RegistryClient>(instance.service->Port());
    return instance;
  }
  Instance StartInstance() { return StartInstance(Options()); }

  /// Polls get_server until it answers 200, at most `limit`; its last status.
  static int AwaitRecovery(RegistryClient& client, std::chrono::milliseconds limit) {
    const auto deadline = SteadyClock::now() + limit;
    int status = -1;
    while (SteadyClock::now() < deadline) {
      status = client.Get("/api/util/get_server").first;
      if (status == 200) break;
      std::this_thread::sleep_for(50ms);
    }
    return status;
  }

  // As a fixture member it outlives the instances, which are locals of the test bodies.
  testing::RedisTestServer redis;
};

TEST_F(RedisRegistryTest, AServerRegisteredThroughOneInstanceIsOfferedByTheOther) {
  Instance a = StartInstance();
  Instance b = StartInstance();
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 3, 40), 200);
  EXPECT_EQ(b.client->GetServer(), Entry("10.0.0.1", 7777, 3, 40));
  // Reporting the same address and port again updates the entry: the list below holds two servers,
  // not three.
  ASSERT_EQ(b.client->Register("10.0.0.1", 7777, 4, 45), 200);  // the same server, now through b
  ASSERT_EQ(b.client->Register("10.0.0.2", 7777, 9, 10), 200);
  EXPECT_EQ(a.client->ServerList().size(), 2u);
  // The seat that b offers on the nearly full server is held for a as well.
  EXPECT_EQ(b.client->GetServer()["ip"], "10.0.0.2");
  EXPECT_EQ(a.client->GetServer(), Entry("10.0.0.1", 7777, 4, 45));
}

TEST_F(RedisRegistryTest, TheWebSocketDoorTravelsThroughRedis) {
  Instance a = StartInstance();
  Instance b = StartInstance();
  ASSERT_EQ(
      a.client->Get("/api/util/set_server?ip=10.0.0.1&port=7777&playerCount=3&gameTimer=40&wsPort=8443&wss=1").first,
      200);
  nlohmann::json expected = Entry("10.0.0.1", 7777, 3, 40);
  // wss=1 gives the scheme and wsPort the port, so the address ends in 8443 and not in the game
  // port 7777.
  expected["ws"] = "wss://10.0.0.1:8443";
  EXPECT_EQ(b.client->GetServer(), expected);
  EXPECT_EQ(b.client->ServerList(), nlohmann::json::array({expected}));
}

TEST_F(RedisRegistryTest, TheTableLimitHoldsAcrossInstances) {
  RegistryOptions options = Options();
  options.maxServers = 2;
  Instance a = StartInstance(options);
  Instance b = StartInstance(options);
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 0, 0), 200);
  ASSERT_EQ(b.client->Register("10.0.0.2", 7777, 0, 0), 200);
  // Each instance has registered only one server itself, so a count kept per instance would stand
  // at 1 and let this third one in.
  EXPECT_EQ(a.client->Get("/api/util/set_server?ip=10.0.0.3&port=7777&playerCount=0&gameTimer=0"),
            std::make_pair(503, std::string("registry full")));
  EXPECT_EQ(b.client->Register("10.0.0.3", 7777, 0, 0), 503);
  EXPECT_EQ(b.client->Register("10.0.0.1", 7777, 1, 5), 200);  // known servers still report
  EXPECT_EQ(a.client->ServerList().size(), 2u);
}

TEST_F(RedisRegistryTest, ServersExpire15SecondsAfterTheirLastHeartbeatOnRedisClock) {
  // The registry's own clock stands still: only Redis's time can make the server fall silent.
  RegistryOptions options = Options();
  const Clock::time_point frozen = Clock::now();
  options.clock = [frozen] { return frozen; };
  Instance a = StartInstance(options);
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 2, 30), 200);
  // Taken once the reply is back, so slightly after Redis started the 15 seconds. The lower bound
  // at the end therefore has to allow a little less than 15000 ms.
  const auto registered = SteadyClock::now();
  // The key holds the port padded to five digits, 7777 as 07777, and PTTL answers in milliseconds.
  // A missing key gives -2 and a key without expiry -1, so both fail the first bound.
  const long long ttl = std::stoll(redis.Command({"PTTL", "skiprock:registry:server:10.0.0.1 07777"}));
  EXPECT_GT(ttl, 14000);
  EXPECT_LE(ttl, 15000);

  std::this_thread::sleep_until(registered + 14s);
  EXPECT_EQ(a.client->ServerList().size(), 1u);
  bool gone = false;
  while (!gone && SteadyClock::now() < registered + 17s) {
    gone = a.client->ServerList().empty();
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
  EXPECT_GE(SteadyClock::now() - registered, 14900ms);
  EXPECT_EQ(a.client->GetServer()["ip"], "");
}

TEST_F(RedisRegistryTest, WhileRedisIsDownRequestsGet503WithAReasonThenServeAgain) {
  engine::LogCapture log;
  Instance a = StartInstance();
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 3, 40), 200);
  redis.Stop();

  for (const std::string path : {"/api/util/get_server", "/api/util/server_list",
                                 "/api/util/set_server?ip=10.0.0.1&port=7777&playerCount=3&gameTimer=45"}) {
    const auto start = SteadyClock::now();
    const auto [status, body] = a.client->Get(path);
    EXPECT_LT(SteadyClock::now() - start, 2s) << path;
    EXPECT_EQ(status, 503) << path;
    EXPECT_EQ(body, "store unavailable: unreachable") << path;
  }
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "unavailable: unreachable", "registry"), 1u);  // throttled

  ASSERT_TRUE(redis.Start()) << redis.Error();  // the same port, an empty table: nothing was persisted
  // An empty table still answers 200, with an empty ip, so this status shows that Redis is
  // reachable and not that a server was found.
  EXPECT_EQ(AwaitRecovery(*a.client, 10s), 200);
  EXPECT_EQ(log.Count(engine::LogLevel::Info, "reachable again", "registry"), 1u);
  EXPECT_EQ(a.client->GetServer()["ip"], "");
  // The game server's next heartbeat puts it back.
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 3, 50), 200);
  EXPECT_EQ(a.client->GetServer(), Entry("10.0.0.1", 7777, 3, 50));
}

TEST_F(RedisRegistryTest, ASilentRedisGets503WithinTheTimeoutThenServesAgain) {
  RegistryOptions options = Options();
  options.storeTimeout = 300ms;
  Instance a = StartInstance(options);
  ASSERT_EQ(a.client->Register("10.0.0.1", 7777, 3, 40), 200);
  redis.Pause();
  const auto start = SteadyClock::now();
  const auto [status, body] = a.client->Get("/api/util/get_server");
  // A request without a timeout would hang here, as Resume is called only after it returns; 1500
  // ms is five times the configured limit.
  EXPECT_LT(SteadyClock::now() - start, 1500ms);
  EXPECT_EQ(status, 503);
  EXPECT_EQ(body, "store unavailable: timed out");
  redis.Resume();
  EXPECT_EQ(AwaitRecovery(*a.client, 10s), 200);
  // A paused process keeps its memory, so the entry is still there without a new heartbeat, unlike
  // after the restart in the test above.
  EXPECT_EQ(a.client->ServerList(), json::array({Entry("10.0.0.1", 7777, 3, 40)}));
}

TEST_F(RedisRegistryTest, ThePasswordComesFromTheAddressOrTheSettingsAndIsNeverLogged) {
  constexpr const char* kPassword = "hunter2-store-secret";
  // Options() still points at this stopped server, so each case below must overwrite the store
  // address.
  redis.Stop();
  testing::RedisTestServer guarded;
  guarded.RequirePassword(kPassword);
  ASSERT_TRUE(guarded.Start()) << guarded.Error();
  const std::string hostPort = guarded.Url().substr(std::string("redis://").size());
  // Capturing begins before the first instance starts, so the check at the end covers startup
  // lines too.
  engine::LogCapture log;

  RegistryOptions inAddress = Options();
  inAddress.store = "redis://:" + std::string(kPassword) + "@" + hostPort;
  Instance a = StartInstance(inAddress);
  EXPECT_EQ(a.client->Register("10.0.0.1", 7777, 1, 10), 200);

  RegistryOptions inSettings = Options();
  inSettings.store = guarded.Url();
  inSettings.storePassword = kPassword;
  Instance b = StartInstance(inSettings);
  EXPECT_EQ(b.client->GetServer()["ip"], "10.0.0.1");

  RegistryOptions wrong = Options();
  wrong.store = guarded.Url();
  wrong.storePassword = "not-it";
  // Start must succeed even with a wrong password, or StartInstance would record a failure; the
  // refusal shows up on the request.
  Instance c = StartInstance(wrong);
  EXPECT_EQ(c.client->Get("/api/util/get_server"),
            std::make_pair(503, std::string("store unavailable: refused the credentials")));

  RegistryOptions none = Options();
  none.store = guarded.Url();
  Instance d = StartInstance(none);
  EXPECT_EQ(d.client->Get("/api/util/get_server").first, 503);

  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("not-it"), std::string::npos) << line.text;
  }
}

// A burst of matching clients is spread over the servers by the held seats: none is offered more
// seats than it has free, and every free seat is offered once.
class ThirtyPollersTest : public ::testing::TestWithParam<bool> {};

TEST_P(ThirtyPollersTest, AreSpreadSoThatNoServerIsOfferedMoreSeatsThanItHasFree) {
  testing::RedisTestServer redis;
  RegistryOptions options;
  options.port = 0;
  // For false the store option keeps its default, and the redis object is never started.
  if (GetParam()) {
    ASSERT_TRUE(redis.Start()) << redis.Error();
    options.store = redis.Url();
  }
  RegistryService service(options);
  ASSERT_FALSE(service.Start());
  RegistryClient heartbeats(service.Port());
  ASSERT_EQ(heartbeats.Register("10.0.0.9", 7777, 9, 100), 200);
  ASSERT_EQ(heartbeats.Register("10.0.0.5", 7777, 5, 100), 200);
  ASSERT_EQ(heartbeats.Register("10.0.0.0", 7777, 0, 0), 200);

  constexpr int kPollers = 30;
  std::vector<std::unique_ptr<RegistryClient>> pollers;
  for (int i = 0; i < kPollers; ++i) {
    pollers.push_back(std::make_unique<RegistryClient>(service.Port()));
    // Asks for the list and not for a server: get_server would hold a seat, and the counts at the
    // end would no longer add up.
    ASSERT_EQ(pollers.back()->Get("/api/util/server_list").first, 200);  // connected before the burst
  }
  std::vector<std::string> offered(kPollers);
  std::latch start(kPollers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kPollers; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes its own element of a vector that no longer changes size, so no lock is
      // needed; the joins come before the reads.
      offered[i] = pollers[i]->GetServer()["ip"].get<std::string>();
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> offers;
  for (const std::string& ip : offered) ++offers[ip];
  // Free seats are ten less the players: 10 - 9 = 1, 10 - 5 = 5 and 10 - 0 = 10. That makes 16
  // offers, so the other 14 of the 30 pollers get an empty ip.
  EXPECT_EQ(offers, (std::map<std::string, int>{{"10.0.0.9", 1}, {"10.0.0.5", 5}, {"10.0.0.0", 10}, {"", 14}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, ThirtyPollersTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) { return test.param ? "Redis" : "Memory"; });

}  // namespace
}  // namespace skiprock::registry
