// A caller polls for a Redis reply for a while, then sleeps on the socket: replies later than the
// poll still arrive, a connection closed under a polling caller reads as broken, and the poll stops
// once replies are typically slower than its limit.
#include "registry/redis_connection.h"

#include <gtest/gtest.h>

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

TEST(ReplySpin, PollsWhileRepliesAreQuickAndStopsWhenTheyAreSlow) {
  ReplySpin spin(100us);
  EXPECT_EQ(spin.Budget(), 100us) << "a fresh pool polls";
  for (int i = 0; i < 40; ++i) spin.Note(2ms);
  EXPECT_EQ(spin.Budget(), 0us) << "replies from a Redis far away";
  for (int i = 0; i < 40; ++i) spin.Note(30us);
  EXPECT_EQ(spin.Budget(), 100us) << "Redis is near again";
  EXPECT_EQ(ReplySpin(0us).Budget(), 0us);
}

}  // namespace
}  // namespace skiprock::registry
