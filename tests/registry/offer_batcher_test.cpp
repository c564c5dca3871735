// Offers queued behind calls in flight are made in one call: against a scripted store (calls that
// block until released, or fail), and against Redis, where the grouped offers must take the same
// seats as one offer at a time would.
#include "registry/offer_batcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/engine/log.h"
#include "redis_test_server.h"
#include "registry/redis_scripts.h"
#include "registry/redis_server_store.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;

/// A store whose calls wait while it is closed; call `failingCall` (1-based) throws.
class ScriptedStore {
 public:
  // The count is noted before the wait, so AwaitCalls sees a call that is still blocked; waiting
  // releases the mutex, so others can get in. Ports come from a running counter that a failed call
  // does not advance: after a call for 1 and a failing one for 3, the next offer has port 2.
  OfferBatcher::Offers MakeOffers(size_t count) {
    std::unique_lock lock(mutex_);
    counts_.push_back(count);
    const size_t call = counts_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    if (call == failingCall) throw StoreUnavailable("unreachable");
    OfferBatcher::Offers offers;
    for (size_t i = 0; i < count; ++i) offers.push_back(ServerEntry{"10.0.0.1", ++lastPort_, 0, 0});
    return offers;
  }

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void AwaitCalls(size_t calls) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 5s, [&] { return counts_.size() >= calls; });
  }
  std::vector<size_t> Counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

  // 0 matches no call. Tests set it before any thread starts, because it is written without the
  // mutex.
  size_t failingCall = 0;

 private:
  bool open_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<size_t> counts_;
  int32_t lastPort_ = 0;
};

class OfferBatcherTest : public ::testing::Test {
 protected:
  // One call in flight at most makes the grouping predictable: while the first call is blocked,
  // the requests after it can only queue.
  OfferBatcher MakeBatcher(std::chrono::milliseconds queueLimit = 5000ms) {
    return OfferBatcher([this](size_t count) { return store_.MakeOffers(count); },
                        {.queueLimit = queueLimit, .maxCallsInFlight = 1});
  }

  /// Starts `requests` takers behind a first call that waits for the store to open.
  void QueueBehindAWaitingCall(OfferBatcher& batcher, size_t requests) {
    threads_.emplace_back([&] { first_ = batcher.Take(); });
    // Until the first call has reached the store, a later taker could get ahead of it or share its
    // call.
    store_.AwaitCalls(1);
    // Sized before the threads start, since each writes to its own element and a later resize
    // would move them.
    answers_.resize(requests);
    for (size_t i = 0; i < requests; ++i) {
      threads_.emplace_back([&, i] {
        // An exception leaving a thread's function would end the whole test program, so a failure
        // becomes an answer to compare.
        try {
          answers_[i] = Name(batcher.Take());
        } catch (const StoreUnavailable& error) {
          answers_[i] = std::string("failed: ") + error.what();
        }
        ++answered_;
      });
    }
    const auto deadline = Clock::now() + 5s;
    while (batcher.Queued() < requests && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // A failure here returns from this helper only; the test goes on to Open and Join, so the
    // threads are still released and joined.
    ASSERT_EQ(batcher.Queued(), requests);
  }
  void Join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  static std::string Name(const std::optional<ServerEntry>& offer) {
    return offer ? std::to_string(offer->port) : "none";
  }

  ScriptedStore store_;
  std::vector<std::thread> threads_;
  std::optional<ServerEntry> first_;
  std::vector<std::string> answers_;
  std::atomic<size_t> answered_{0};
};

TEST_F(OfferBatcherTest, RequestsQueuedBehindACallShareTheNextCallEachWithItsOwnOffer) {
  OfferBatcher batcher = MakeBatcher();
  QueueBehindAWaitingCall(batcher, 5);
  store_.Open();
  Join();
  EXPECT_EQ(store_.Counts(), (std::vector<size_t>{1, 5}));
  EXPECT_EQ(Name(first_), "1");
  // The threads queue in no fixed order, so only the set of ports 2 to 6 is certain, not who got
  // which.
  std::sort(answers_.begin(), answers_.end());
  EXPECT_EQ(answers_, (std::vector<std::string>{"2", "3", "4", "5", "6"}));
}

TEST_F(OfferBatcherTest, AFailedCallAnswersEveryRequestInItWithTheReasonAndTheNextCallServes) {
  OfferBatcher batcher = MakeBatcher();
  store_.failingCall = 2;
  QueueBehindAWaitingCall(batcher, 3);
  store_.Open();
  Join();
  EXPECT_EQ(Name(first_), "1");
  EXPECT_EQ(answers_, std::vector<std::string>(3, "failed: unreachable"));
  EXPECT_EQ(Name(batcher.Take()), "2");
  EXPECT_EQ(store_.Counts(), (std::vector<size_t>{1, 3, 1}));
}

TEST_F(OfferBatcherTest, AQueuedRequestGivesUpAtItsLimitAndIsNotOfferedLater) {
  OfferBatcher batcher = MakeBatcher(150ms);
  const auto start = Clock::now();
  QueueBehindAWaitingCall(batcher, 1);
  // The first call still waits; the queued request must not.
  while (answered_ == 0 && Clock::now() - start < 3s) std::this_thread::sleep_for(1ms);
  // Measured before Open, so an answer caused by the first call's return cannot pass for a
  // timeout. The start was taken before queueing, so this is not shorter than the request's own
  // wait.
  const auto waited = Clock::now() - start;
  const bool answeredInTime = answered_ == 1;
  EXPECT_EQ(batcher.Queued(), 0u);
  store_.Open();
  Join();
  EXPECT_TRUE(answeredInTime);
  EXPECT_EQ(answers_[0], "failed: timed out");
  EXPECT_GE(waited, 150ms);
  EXPECT_EQ(Name(first_), "1");
  EXPECT_EQ(Name(batcher.Take()), "2");
  // Two calls of one: had the expired request stayed queued, the store would have seen a further
  // request and port 2 would have gone to it.
  EXPECT_EQ(store_.Counts(), (std::vector<size_t>{1, 1}));
}

// Reads the call counter for EVALSHA, whichever script it ran, from Redis's command statistics;
// without such a line none has run since the last reset, hence 0.
long long OfferScriptRuns(const testing::RedisTestServer& redis) {
  const std::string stats = redis.Command({"INFO", "commandstats"});
  std::smatch calls;
  if (!std::regex_search(stats, calls, std::regex("cmdstat_evalsha:calls=(\\d+)"))) return 0;
  return std::stoll(calls[1]);
}

TEST(RedisOfferBatchTest, OffersQueuedBehindCallsInFlightTakeTheSeatsOneOfferAtATimeWould) {
  testing::RedisTestServer redis;
  ASSERT_TRUE(redis.Start()) << redis.Error();
  engine::Logger log{"batch-test"};
  RedisStoreOptions options;
  options.endpoint = ParseRedisUrl(redis.Url()).endpoint.value();
  options.timeout = 3000ms;  // outlasts the pause below
  RedisServerStore store(options, log);
  // One offer at a time: .1 (1 seat), .2 twice (2 seats, then 1), .3 four times (4 seats, fewer
  // than .4's 5), .4 five times, then .5.
  for (const ServerEntry& server : {ServerEntry{"10.0.0.1", 7777, 9, 5}, ServerEntry{"10.0.0.2", 7777, 8, 100},
                                    ServerEntry{"10.0.0.3", 7777, 6, 0}, ServerEntry{"10.0.0.4", 7777, 5, 0},
                                    ServerEntry{"10.0.0.5", 7777, 0, 0}}) {
    ASSERT_EQ(store.Put(server), ServerStore::PutResult::Added);
  }
  ASSERT_FALSE(redis.Command({"SCRIPT", "LOAD", OfferScript().source}).starts_with("failed"));
  ASSERT_EQ(redis.Command({"CONFIG", "RESETSTAT"}), "OK");

  // While Redis is stopped, the first calls stay in flight and the rest of the requests queue. They
  // end at once when it resumes, and each hands its turn to one queued request; with three times
  // as many queued as in flight, the queue is grouped however the threads happen to wake.
  const size_t inFlight = OfferBatcher::Options{}.maxCallsInFlight;
  const int kRequests = static_cast<int>(4 * inFlight);
  redis.Pause();
  std::vector<std::string> offered(kRequests);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    threads.emplace_back([&, i] {
      try {
        const std::optional<ServerEntry> offer = store.TakeOffer();
        offered[i] = offer ? offer->address : "none";
      } catch (const StoreUnavailable& error) {
        offered[i] = error.what();
      }
    });
  }
  // Resumed as soon as every request is in flight or queued (a fixed sleep let a loaded machine
  // resume before the last threads had asked, and no offers were grouped).
  const size_t queued = kRequests - inFlight;
  const auto giveUp = std::chrono::steady_clock::now() + 2s;  // the queue's own limit
  while (store.QueuedOffers() < queued && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(store.QueuedOffers(), queued) << "requests beyond the calls in flight queue";
  redis.Resume();
  for (std::thread& thread : threads) thread.join();

  std::map<std::string, int> offers;
  for (const std::string& name : offered) ++offers[name];
  EXPECT_EQ(offers, (std::map<std::string, int>{
                        {"10.0.0.1", 1}, {"10.0.0.2", 2}, {"10.0.0.3", 4}, {"10.0.0.4", 5}, {"10.0.0.5", 4}}));
  // The calls in flight, then at most one for each turn they handed on.
  EXPECT_LE(OfferScriptRuns(redis), static_cast<long long>(2 * inFlight));
  // Every seat but six of .5's is held now.
  std::map<std::string, int> after;
  for (int i = 0; i < 7; ++i) ++after[store.TakeOffer().value_or(ServerEntry{"none"}).address];
  EXPECT_EQ(after, (std::map<std::string, int>{{"10.0.0.5", 6}, {"none", 1}}));
}

}  // namespace
}  // namespace skiprock::registry
