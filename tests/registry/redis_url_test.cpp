/*
 * Checks ParseRedisUrl and IsMemoryStore on tables of address strings, with no Redis server
 * involved. Accepted addresses are compared part by part with the endpoint they must yield;
 * refused ones must yield no endpoint and one exact error text. The tests share no state, so a new
 * case is just one more row.
 */
#include "registry/redis_url.h"

#include <gtest/gtest.h>

namespace skiprock::registry {
namespace {

TEST(RedisUrlTest, ReadsHostPortDatabaseAndCredentials) {
  struct Case {
    const char* url;
    RedisEndpoint expected;
    const char* described;
  } const cases[] = {
      {"redis://127.0.0.1", {"127.0.0.1", 6379, 0, "", ""}, "redis://127.0.0.1:6379/0"},
      {"redis://redis.internal:6380/", {"redis.internal", 6380, 0, "", ""}, "redis://redis.internal:6380/0"},
      {"redis://redis.internal:6380/3", {"redis.internal", 6380, 3, "", ""}, "redis://redis.internal:6380/3"},
      {"redis://[::1]:7000/1", {"::1", 7000, 1, "", ""}, "redis://[::1]:7000/1"},
      {"redis://[fe80::1]", {"fe80::1", 6379, 0, "", ""}, "redis://[fe80::1]:6379/0"},
      {"redis://:s3cret@h", {"h", 6379, 0, "", "s3cret"}, "redis://h:6379/0"},
      {"redis://s3cret@h", {"h", 6379, 0, "", "s3cret"}, "redis://h:6379/0"},
      {"redis://registry:p%40ss%3Aword@h:1/2", {"h", 1, 2, "registry", "p@ss:word"}, "redis://h:1/2"},
      {"redis://u:a@b@h", {"h", 6379, 0, "u", "a@b"}, "redis://h:6379/0"},  // the last '@' ends the credentials
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const RedisUrlResult result = ParseRedisUrl(c.url);
    // Stops here on a refusal, because the checks below dereference the endpoint.
    ASSERT_TRUE(result.endpoint) << result.error;
    EXPECT_EQ(result.endpoint->host, c.expected.host);
    EXPECT_EQ(result.endpoint->port, c.expected.port);
    EXPECT_EQ(result.endpoint->database, c.expected.database);
    EXPECT_EQ(result.endpoint->user, c.expected.user);
    // A lone credential without ':' is the password, not the user, and escapes arrive decoded:
    // "registry:p%40ss%3Aword" gives user "registry" and password "p@ss:word".
    EXPECT_EQ(result.endpoint->password, c.expected.password);
    EXPECT_EQ(result.endpoint->Describe(), c.described);
  }
}

TEST(RedisUrlTest, RefusesWhatItCannotUseWithoutRepeatingTheSecret) {
  struct Case {
    const char* url;
    const char* error;
  } const cases[] = {
      {"", "must be \"memory\" or a redis://HOST[:PORT][/DB] address"},
      {"http://h", "must be \"memory\" or a redis://HOST[:PORT][/DB] address"},
      {"rediss://:hunter2@h", "rediss:// (TLS) is not supported; reach Redis over a private network or a tunnel"},
      {"redis://", "names no host"},
      {"redis://:6379", "names no host"},
      {"redis://h:", "the port must be 1..65535"},
      {"redis://h:0", "the port must be 1..65535"},
      {"redis://h:65536", "the port must be 1..65535"},
      {"redis://h:12ab", "the port must be 1..65535"},
      {"redis://h/x", "the database must be a number (the path /DB)"},
      {"redis://h/-1", "the database must be a number (the path /DB)"},
      {"redis://h/1/2", "the database must be a number (the path /DB)"},
      {"redis://h?db=1", "must be redis://HOST[:PORT][/DB] without spaces, query or fragment"},
      {"redis://h o", "must be redis://HOST[:PORT][/DB] without spaces, query or fragment"},
      {"redis://h_h;rm", "the host must be a name or an address"},
      {"redis://[::1", "the IPv6 address lacks its ']'"},
      {"redis://[::g]", "the host is not an IPv6 address"},
      {"redis://[::1]x", "unexpected text after the host"},
      {"redis://:hunter2%zz@h", "the credentials hold a bad percent-escape"},
      {"redis://user:@h", "the credentials name no password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const RedisUrlResult result = ParseRedisUrl(c.url);
    EXPECT_FALSE(result.endpoint);
    EXPECT_EQ(result.error, c.error);
    // The text was already compared whole, so this guards the table itself: an expected message
    // that quoted the password would pass above and fail here.
    EXPECT_EQ(result.error.find("hunter2"), std::string::npos);
  }
}

// The empty string selects the memory store too, and the match is case-sensitive: "Memory" is not
// taken for it.
TEST(RedisUrlTest, MemoryIsTheDefaultStore) {
  EXPECT_TRUE(IsMemoryStore(""));
  EXPECT_TRUE(IsMemoryStore("memory"));
  EXPECT_FALSE(IsMemoryStore("redis://h"));
  EXPECT_FALSE(IsMemoryStore("Memory"));
}

}  // namespace
}  // namespace skiprock::registry
