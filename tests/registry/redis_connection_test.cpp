// A caller polls for a Redis reply for a while, then sleeps on the socket: replies later than the
// poll still arrive, a connection closed under a polling caller reads as broken, and a caller polls
// only while others wait too and replies are typically quicker than the limit.
#include "registry/redis_connection.h"

#include <gtest/gtest.h>

#include <thread>

#include "redis_test_server.h"
#include "registry/reply_spin.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;

class RedisConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(redis_.Start()) << redis_.Error(); }

  RedisEndpoint Endpoint() const {
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = redis_.Port();
    return endpoint;
  }

  testing::RedisTestServer redis_;
  ReplySpin spin_{200us};
  // Another caller waiting on the same Redis, so that this test's calls poll.
  ReplySpin::Wait other_{&spin_};
};

TEST_F(RedisConnectionTest, AReplyLaterThanThePollArrivesAfterTheCallerSleeps) {
  RedisConnection connection(Endpoint(), 2000ms, &spin_);
  // Busy for ~20 ms on Redis's own clock, a hundred times the poll.
  const char* slow = R"lua(
    local start = redis.call('TIME')
    local function us(t) return tonumber(t[1]) * 1000000 + tonumber(t[2]) end
    while us(redis.call('TIME')) - us(start) < 20000 do end
    return 'done')lua";
  EXPECT_EQ(connection.Command({"EVAL", slow, "0"}).Text(), "done");
  EXPECT_EQ(connection.Command({"PING"}).Text(), "PONG");
  EXPECT_FALSE(connection.Broken());
}

TEST_F(RedisConnectionTest, AConnectionClosedUnderAPollingCallerIsLostAndBroken) {
  RedisConnection connection(Endpoint(), 2000ms, &spin_);
  EXPECT_EQ(connection.Command({"QUIT"}).Text(), "OK");  // Redis closes the connection after this reply
  try {
    connection.Command({"PING"});
    FAIL() << "a command on a closed connection succeeded";
  } catch (const RedisFailure& failure) {
    EXPECT_STREQ(failure.what(), "connection lost");
  }
  EXPECT_TRUE(connection.Broken());
}

TEST(ReplySpin, PollsWhileOthersWaitTooAndRepliesAreQuickAndStopsWhenTheyAreSlow) {
  ReplySpin spin(100us);
  const auto budgetWithAnotherWaiting = [&spin] {
    ReplySpin::Wait other(&spin);
    ReplySpin::Wait call(&spin);
    return call.Budget();
  };
  const auto noteReplies = [&spin](std::chrono::nanoseconds took) {
    for (int i = 0; i < 40; ++i) {
      ReplySpin::Wait call(&spin);
      std::this_thread::sleep_for(took);
      call.Replied();
    }
  };
  EXPECT_EQ(ReplySpin::Wait(&spin).Budget(), 0us) << "a lone caller sleeps";
  EXPECT_EQ(budgetWithAnotherWaiting(), 100us) << "a fresh pool polls";
  noteReplies(2ms);
  EXPECT_EQ(budgetWithAnotherWaiting(), 0us) << "replies from a Redis far away";
  noteReplies(0us);
  EXPECT_EQ(budgetWithAnotherWaiting(), 100us) << "Redis is near again";
  EXPECT_EQ(ReplySpin::Wait(nullptr).Budget(), 0us);
}

}  // namespace
}  // namespace skiprock::registry
