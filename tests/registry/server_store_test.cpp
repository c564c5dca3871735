// What every ServerStore must do, run against the in-memory store (on a hand-driven clock) and the
// Redis store (on a redis-server of the test's own, with a short silence limit and seat hold so the
// test need not wait 15 s).
#include <gtest/gtest.h>

#include <latch>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/engine/log.h"
#include "redis_test_server.h"
#include "registry/memory_server_store.h"
#include "registry/redis_server_store.h"
#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;

enum class StoreKind { Memory, Redis };

class ServerStoreTest : public ::testing::TestWithParam<StoreKind> {
 protected:
  static constexpr auto kRedisSilence = 1000ms;
  static constexpr auto kRedisHold = 400ms;

  static void SetUpTestSuite() {
    redis_ = std::make_unique<testing::RedisTestServer>();
    if (!redis_->Start()) FAIL() << redis_->Error();
  }
  static void TearDownTestSuite() { redis_.reset(); }

  void SetUp() override {
    if (GetParam() == StoreKind::Redis) {
      ASSERT_EQ(redis_->Command({"FLUSHALL"}), "OK");
    }
  }

  std::unique_ptr<ServerStore> MakeStore(size_t maxServers = 64,
                                         std::chrono::milliseconds redisSilence = kRedisSilence) {
    if (GetParam() == StoreKind::Memory) return std::make_unique<InMemoryServerStore>(maxServers, clock_.Function());
    RedisStoreOptions options;
    options.endpoint = ParseRedisUrl(redis_->Url()).endpoint.value();
    options.maxServers = maxServers;
    options.silenceLimit = redisSilence;
    options.seatHold = kRedisHold;
    return std::make_unique<RedisServerStore>(options, log_);
  }

  /// `fraction` of a seat hold; far less than the silence limit.
  void PassSeatHold(double fraction = 1.0) {
    if (GetParam() == StoreKind::Memory) {
      clock_.Advance(std::chrono::duration_cast<Clock::duration>(kSeatHold * fraction));
    } else {
      std::this_thread::sleep_for(kRedisHold * fraction + 20ms);
    }
  }
  void PassSilenceLimit() {
    if (GetParam() == StoreKind::Memory) {
      clock_.Advance(kServerSilenceLimit);
    } else {
      std::this_thread::sleep_for(kRedisSilence + 50ms);
    }
  }

  static std::unique_ptr<testing::RedisTestServer> redis_;
  ManualClock clock_;
  engine::Logger log_{"store-test"};
};

std::unique_ptr<testing::RedisTestServer> ServerStoreTest::redis_;

std::string Name(const std::optional<ServerEntry>& offer) {
  return offer ? offer->address + ":" + std::to_string(offer->port) : "none";
}

TEST_P(ServerStoreTest, OffersTheFullestThenTheLeastElapsedCountingHeldSeats) {
  auto store = MakeStore();
  const ServerEntry servers[] = {
      {"10.0.0.1", 7777, 8, 100},  //
      {"10.0.0.2", 7777, 8, 50},   // as full as .1, less elapsed
      {"10.0.0.3", 7777, 9, 300},  // the fullest
      {"10.0.0.4", 7777, 10, 0},   // full
      {"10.0.0.5", 7777, 5, 590},  // 10 s left: too late to join
      {"10.0.0.6", 7777, 7, 20},   //
  };
  for (const ServerEntry& server : servers) ASSERT_EQ(store->Put(server), ServerStore::PutResult::Added);
  // Each offer holds a seat, so the fullest server fills up and the next takes over.
  const std::vector<std::string> expected = {"10.0.0.3:7777", "10.0.0.2:7777", "10.0.0.2:7777",
                                             "10.0.0.1:7777", "10.0.0.1:7777", "10.0.0.6:7777",
                                             "10.0.0.6:7777", "10.0.0.6:7777", "none"};
  std::vector<std::string> offered;
  for (size_t i = 0; i < expected.size(); ++i) offered.push_back(Name(store->TakeOffer()));
  EXPECT_EQ(offered, expected);
}

TEST_P(ServerStoreTest, BotsSeatsAreFreeAndPeopleArePreferredToBotsAlone) {
  auto store = MakeStore();
  ServerEntry bots{"10.0.0.1", 7777, 9, 100};  // nine bots, nobody else
  bots.botCount = 9;
  ServerEntry mixed{"10.0.0.2", 7777, 10, 200};  // full: one person and nine bots
  mixed.botCount = 9;
  const ServerEntry people{"10.0.0.3", 7777, 2, 300};
  for (const ServerEntry& server : {bots, mixed, people}) ASSERT_EQ(store->Put(server), ServerStore::PutResult::Added);
  // Where people play, the fuller first, bots' seats counted free; bots alone come last.
  const std::vector<std::string> expected = {"10.0.0.3:7777", "10.0.0.3:7777", "10.0.0.3:7777",
                                             "10.0.0.3:7777", "10.0.0.3:7777", "10.0.0.3:7777",
                                             "10.0.0.3:7777", "10.0.0.3:7777", "10.0.0.2:7777"};
  std::vector<std::string> offered;
  for (size_t i = 0; i < expected.size(); ++i) offered.push_back(Name(store->TakeOffer()));
  EXPECT_EQ(offered, expected);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.2:7777");
  // What either store gives back keeps the bot count: an offer and the live list.
  const std::optional<ServerEntry> last = store->TakeOffer();
  EXPECT_EQ(Name(last), "10.0.0.1:7777");
  if (last) {
    EXPECT_EQ(last->botCount, 9);
  }
  std::map<std::string, int32_t> liveBots;
  for (const ServerEntry& e : store->Live()) liveBots[e.address] = e.botCount;
  EXPECT_EQ(liveBots, (std::map<std::string, int32_t>{{"10.0.0.1", 9}, {"10.0.0.2", 9}, {"10.0.0.3", 0}}));
}

TEST_P(ServerStoreTest, TiesGoToTheLowerAddressThenTheLowerPort) {
  auto store = MakeStore();
  for (const ServerEntry& server :
       {ServerEntry{"10.0.0.10", 80, 9, 0}, ServerEntry{"10.0.0.1", 7777, 9, 0}, ServerEntry{"10.0.0.1", 800, 9, 0}}) {
    ASSERT_EQ(store->Put(server), ServerStore::PutResult::Added);
  }
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:800");
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.10:80");
}

TEST_P(ServerStoreTest, AHeldSeatIsFreeAgainWhenItsHoldEnds) {
  auto store = MakeStore();
  const ServerEntry server{"10.0.0.1", 7777, 9, 30};
  ASSERT_EQ(store->Put(server), ServerStore::PutResult::Added);
  EXPECT_EQ(store->TakeOffer(), server);  // the reply shows the reported count, not the held seats
  EXPECT_EQ(Name(store->TakeOffer()), "none");
  // A heartbeat that does not yet count the new player leaves the hold in place.
  ASSERT_EQ(store->Put(server), ServerStore::PutResult::Updated);
  EXPECT_EQ(Name(store->TakeOffer()), "none");
  PassSeatHold();
  ASSERT_EQ(store->Put(server), ServerStore::PutResult::Updated);  // still live
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");
}

TEST_P(ServerStoreTest, HeldSeatsComeBackOneByOneAsTheirHoldsEnd) {
  auto store = MakeStore();
  ASSERT_EQ(store->Put({"10.0.0.1", 7777, 8, 30}), ServerStore::PutResult::Added);
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");  // first hold
  PassSeatHold(0.6);
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");  // second hold
  EXPECT_EQ(Name(store->TakeOffer()), "none");
  PassSeatHold(0.5);  // the first hold has ended, the second has not
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");
  EXPECT_EQ(Name(store->TakeOffer()), "none");
}

TEST_P(ServerStoreTest, ManyServersFullByHoldsComeBackTogetherInTheirOrder) {
  // More servers at once than the Redis store puts back in one command, each with one seat: after
  // the holds end they are offered again in the order of the first round.
  auto store = MakeStore(512, 10s);
  constexpr int kServers = 300;
  for (int i = 0; i < kServers; ++i) {
    const std::string address = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    ASSERT_EQ(store->Put({address, 7777, 9, (i * 7) % 300}), ServerStore::PutResult::Added);
  }
  std::vector<std::string> first;
  for (int i = 0; i < kServers; ++i) first.push_back(Name(store->TakeOffer()));
  EXPECT_EQ(Name(store->TakeOffer()), "none");
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), size_t{kServers});
  PassSeatHold();
  std::vector<std::string> again;
  for (int i = 0; i < kServers; ++i) again.push_back(Name(store->TakeOffer()));
  EXPECT_EQ(again, first);
  EXPECT_EQ(Name(store->TakeOffer()), "none");
}

TEST_P(ServerStoreTest, EndedHoldsDoNotMakeAServerLookFullerThanItIs) {
  auto store = MakeStore();
  ASSERT_EQ(store->Put({"10.0.0.1", 7777, 7, 30}), ServerStore::PutResult::Added);
  ASSERT_EQ(store->Put({"10.0.0.2", 7777, 6, 30}), ServerStore::PutResult::Added);
  std::vector<std::string> offered;
  for (int i = 0; i < 5; ++i) offered.push_back(Name(store->TakeOffer()));
  EXPECT_EQ(offered, (std::vector<std::string>{"10.0.0.1:7777", "10.0.0.1:7777", "10.0.0.1:7777", "10.0.0.2:7777",
                                               "10.0.0.2:7777"}));
  PassSeatHold();
  // Free again: .1 has 3 seats, .2 has 4, whatever the holds once made them look like.
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");
}

TEST_P(ServerStoreTest, OffersOnManyThreadsAtOnceNeverExceedTheFreeSeats) {
  // Twenty servers with one free seat each: every offer races the others for the same best server.
  auto store = MakeStore();
  constexpr int kServers = 20;
  for (int i = 0; i < kServers; ++i) {
    ASSERT_EQ(store->Put({"10.0.0." + std::to_string(i), 7777, 9, i}), ServerStore::PutResult::Added);
  }
  constexpr int kThreads = 8;
  constexpr int kOffersEach = 5;
  std::vector<std::vector<std::string>> offered(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kOffersEach; ++i) offered[t].push_back(Name(store->TakeOffer()));
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, int> offers;
  for (const auto& names : offered) {
    for (const std::string& name : names) ++offers[name];
  }
  std::map<std::string, int> expected = {{"none", kThreads * kOffersEach - kServers}};
  for (int i = 0; i < kServers; ++i) expected["10.0.0." + std::to_string(i) + ":7777"] = 1;
  EXPECT_EQ(offers, expected);
}

TEST_P(ServerStoreTest, ASilentServerIsNeitherOfferedNorListedAndTheSweepDropsIt) {
  auto store = MakeStore();
  const ServerEntry server{"10.0.0.1", 7777, 2, 40};
  ASSERT_EQ(store->Put(server), ServerStore::PutResult::Added);
  EXPECT_EQ(store->Live(), std::vector<ServerEntry>{server});
  EXPECT_TRUE(store->DropSilent().empty());
  PassSilenceLimit();
  EXPECT_EQ(Name(store->TakeOffer()), "none");
  EXPECT_TRUE(store->Live().empty());
  const std::vector<ServerEntry> dropped = store->DropSilent();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0].address, "10.0.0.1");
  EXPECT_EQ(dropped[0].port, 7777);
  EXPECT_TRUE(store->DropSilent().empty());
  EXPECT_EQ(store->Put(server), ServerStore::PutResult::Added);  // a heartbeat brings it back
  EXPECT_EQ(Name(store->TakeOffer()), "10.0.0.1:7777");
}

TEST_P(ServerStoreTest, AFullTableRefusesNewServersButNotKnownOnes) {
  auto store = MakeStore(2);
  ASSERT_EQ(store->Put({"10.0.0.1", 7777, 0, 0}), ServerStore::PutResult::Added);
  ASSERT_EQ(store->Put({"10.0.0.2", 7777, 0, 0}), ServerStore::PutResult::Added);
  EXPECT_EQ(store->Put({"10.0.0.3", 7777, 0, 0}), ServerStore::PutResult::Full);
  EXPECT_EQ(store->Put({"10.0.0.1", 7777, 4, 20}), ServerStore::PutResult::Updated);
  PassSilenceLimit();
  store->DropSilent();
  EXPECT_EQ(store->Put({"10.0.0.3", 7777, 0, 0}), ServerStore::PutResult::Added);
  EXPECT_EQ(store->Live(), (std::vector<ServerEntry>{{"10.0.0.3", 7777, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, ServerStoreTest, ::testing::Values(StoreKind::Memory, StoreKind::Redis),
                         [](const ::testing::TestParamInfo<StoreKind>& test) {
                           return test.param == StoreKind::Memory ? "Memory" : "Redis";
                         });

}  // namespace
}  // namespace skiprock::registry
