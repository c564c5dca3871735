// Registry processes on one Redis: an instance killed with SIGKILL loses nothing, because the
// servers live in Redis and not in the process; bots matched by one instance join a server that
// registered with another.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/child_process.h"
#include "process_fixture.h"
#include "redis_test_server.h"

namespace skiprock::e2e {
namespace {

/// Starts `skiprock registry` on a free port over `store`; its base port once it is ready.
std::optional<app::ChildProcess> StartRegistry(const std::string& store, const std::filesystem::path& log, int& port,
                                               Clock::time_point deadline) {
  std::string error;
  auto registry = app::ChildProcess::Start(
      {SKIPROCK_BINARY, {"registry", "--bind", "127.0.0.1", "--port", "0", "--store", store}, log.string()}, &error);
  if (!registry) {
    // The ASSERT macros return void and can't be used in a function with a result, so the failure
    // is recorded here and the caller gets an empty optional to check.
    ADD_FAILURE() << error;
    return std::nullopt;
  }
  // Cleared first, because the wait takes any value other than 0 as ready; sscanf leaves it alone
  // on lines that do not match.
  port = 0;
  PumpUntil(
      {&*registry},
      [&](size_t, const std::string& line) { std::sscanf(line.c_str(), "READY registry port=%d", &port); },
      [&] { return port != 0 || !registry->Running(); }, deadline);
  // The process is still returned when no port was read, so callers have to check both the
  // optional and the port.
  if (port == 0) ADD_FAILURE() << "the registry did not start:\n" << ReadFile(log);
  return registry;
}

// Gives a null value when the request fails or is not answered with 200, and a discarded one,
// without throwing, when the body does not parse. The size of null is 0, so a failed request can't
// pass for a list of three servers.
nlohmann::json GetJson(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  auto result = client.Get(path.c_str());
  if (!result || result->status != 200) return nullptr;
  return nlohmann::json::parse(result->body, nullptr, false);
}

TEST(EndToEnd, ARegistryKilledWithSigkillLosesNoServer) {
  const std::filesystem::path dir = TestDirectory("registry-redis");
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  // Declared before the registries, so on every way out of the test it is destroyed after them.
  registry::testing::RedisTestServer redis;
  ASSERT_TRUE(redis.Start()) << redis.Error();

  int firstPort = 0;
  int secondPort = 0;
  auto first = StartRegistry(redis.Url(), dir / "first.log", firstPort, deadline);
  auto second = StartRegistry(redis.Url(), dir / "second.log", secondPort, deadline);
  ASSERT_TRUE(first && second && firstPort && secondPort);

  httplib::Client heartbeats("127.0.0.1", firstPort);
  for (int i = 1; i <= 3; ++i) {
    const std::string path = "/api/util/set_server?ip=10.0.0." + std::to_string(i) +
                             "&port=7777&playerCount=" + std::to_string(i) + "&gameTimer=60";
    auto result = heartbeats.Get(path.c_str());
    ASSERT_TRUE(result && result->status == 200);
  }
  // Confirms that all three were stored before the kill, so a shorter list afterwards would mean a
  // loss.
  ASSERT_EQ(GetJson(firstPort, "/api/util/server_list").size(), 3u);

  ::kill(first->pid(), SIGKILL);
  // An exit by signal is reported as in a shell, 128 plus the signal number, here 128 + 9 = 137.
  // This shows that the process died of the SIGKILL and had no chance to write anything out on its
  // way down.
  EXPECT_EQ(first->Stop(1.0), 128 + SIGKILL);

  // The second instance was never sent a heartbeat, so it can know these servers only through
  // Redis.
  EXPECT_EQ(GetJson(secondPort, "/api/util/server_list").size(), 3u);
  int restartedPort = 0;
  // A new process on the same store, standing for a restart of the killed one: it begins with
  // nothing of its own in memory.
  auto restarted = StartRegistry(redis.Url(), dir / "restarted.log", restartedPort, deadline);
  ASSERT_TRUE(restarted && restartedPort);
  EXPECT_EQ(GetJson(restartedPort, "/api/util/server_list").size(), 3u);
  // Port and game timer were the same in all three heartbeats, so the player count decides: 3
  // beats 1 and 2.
  EXPECT_EQ(GetJson(restartedPort, "/api/util/get_server")["ip"], "10.0.0.3");  // the fullest

  second->Stop(3.0);
  restarted->Stop(3.0);
  std::filesystem::remove_all(dir);
}

// The server is given one registry's address and the bots the other's, so the shared store is the
// only link by which they can meet.
TEST(EndToEnd, BotsOfferedByOneRegistryJoinAServerThatRegisteredWithAnother) {
  constexpr int kMatchedBots = 4;
  const std::filesystem::path dir = TestDirectory("registry-redis-match");
  const auto deadline = Clock::now() + std::chrono::seconds(240);
  registry::testing::RedisTestServer redis;
  ASSERT_TRUE(redis.Start()) << redis.Error();
  int heartbeatPort = 0;
  int pollPort = 0;
  auto heartbeatRegistry = StartRegistry(redis.Url(), dir / "heartbeat-registry.log", heartbeatPort, deadline);
  auto pollRegistry = StartRegistry(redis.Url(), dir / "poll-registry.log", pollPort, deadline);
  ASSERT_TRUE(heartbeatRegistry && pollRegistry && heartbeatPort && pollPort);

  std::string error;
  auto server = app::ChildProcess::Start({SKIPROCK_BINARY,
                                          {"server", "--bind", "127.0.0.1", "--port", "0", "--speed", "10", "--matches",
                                           "1", "--registry", "http://127.0.0.1:" + std::to_string(heartbeatPort)},
                                          (dir / "server.log").string()},
                                         &error);
  ASSERT_TRUE(server) << error;
  // Needed below to recognise this server's address in the bots' log.
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "server.log");
  auto bots = app::ChildProcess::Start({SKIPROCK_BINARY,
                                        {"bot", "--registry", "http://127.0.0.1:" + std::to_string(pollPort), "--count",
                                         std::to_string(kMatchedBots), "--speed", "10"},
                                        (dir / "bots.log").string()},
                                       &error);
  ASSERT_TRUE(bots) << error;

  // The server's own heartbeat, through the other registry, reports the four bots in its match.
  const std::string joined = "ok,playerCount=" + std::to_string(kMatchedBots);
  // The lines themselves are ignored, but reading them keeps the children's output drained. The
  // sign awaited is in the server's log file, which is read afresh on every round.
  const bool allJoined = PumpUntil(
      {&*server, &*bots}, [](size_t, const std::string&) {},
      [&] { return ReadFile(dir / "server.log").find(joined) != std::string::npos || !server->Running(); }, deadline);
  // The match need not be played out: once all four are in, everything is stopped, and before the
  // assertion, so that a failure leaves nothing running.
  for (app::ChildProcess* child : {&*heartbeatRegistry, &*pollRegistry, &*server, &*bots}) child->Stop(1.0);
  ASSERT_TRUE(allJoined) << ReadFile(dir / "bots.log").substr(0, 4000);
  // The wait also ends with true when the server exits early, so the text is searched for once
  // more.
  EXPECT_NE(ReadFile(dir / "server.log").find(joined), std::string::npos);
  const std::string botsLog = ReadFile(dir / "bots.log");
  // Counts the connection lines by resuming the search one character past each hit. Exactly 4 are
  // expected, one for each bot, so a bot that connected twice would fail the test too.
  size_t connects = 0;
  for (size_t at = 0;
       (at = botsLog.find("connect to address: 127.0.0.1 " + std::to_string(port), at)) != std::string::npos; ++at) {
    ++connects;
  }
  EXPECT_EQ(connects, static_cast<size_t>(kMatchedBots));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::e2e
