// Matchmaking between real processes: a registry, a dedicated server that registers with it (with a
// token), and four bots that find the server only through the registry and play the match out.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr const char* kSpeed = "60";
constexpr int kBots = 4;
constexpr const char* kToken = "e2e-registration-secret";

// The order of starts matters: each process listens on a port the system picks, so the registry
// must report its own before the server and the bots can be given its URL.
TEST(EndToEnd, BotsFindTheServerThroughTheRegistryAndPlay) {
  const std::filesystem::path dir = TestDirectory("registry");
  // Shared by all the waits, start-up included.
  const auto deadline = Clock::now() + std::chrono::seconds(420);
  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[registry]\ntoken = \"" << kToken << "\"\n[registry_service]\ntoken = \"" << kToken
                        << "\"\n";
  std::string error;

  auto registry =
      app::ChildProcess::Start({SKIPROCK_BINARY,
                                {"--config", config.string(), "registry", "--bind", "127.0.0.1", "--port", "0"},
                                (dir / "registry.log").string()},
                               &error);
  ASSERT_TRUE(registry) << error;
  const int registryPort = WaitForReadyPort(*registry, "registry", deadline);
  ASSERT_NE(registryPort, 0) << ReadFile(dir / "registry.log");
  const std::string url = "http://127.0.0.1:" + std::to_string(registryPort);

  auto server =
      app::ChildProcess::Start({SKIPROCK_BINARY,
                                {"--config", config.string(), "server", "--bind", "127.0.0.1", "--port", "0", "--speed",
                                 kSpeed, "--matches", "1", "--status-every", "0.5", "--registry", url},
                                (dir / "server.log").string()},
                               &error);
  ASSERT_TRUE(server) << error;
  // Kept for the log check at the end; the bots are never told this port.
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "server.log");
  // All four bots share one process and one output stream, so their results arrive in no fixed
  // order and are collected in a list instead of by bot number.
  auto bots = app::ChildProcess::Start(
      {SKIPROCK_BINARY,
       {"bot", "--registry", url, "--count", std::to_string(kBots), "--speed", kSpeed, "--seed", "7"},
       (dir / "bots.log").string()},
      &error);
  ASSERT_TRUE(bots) << error;

  std::vector<app::BotResult> results;
  bool matchEnd = false;
  // The registry is left out, because it serves until it is stopped and would keep the wait from
  // ending. Index 0 is the server and 1 the bot process.
  const bool finished = PumpUntil(
      {&*server, &*bots},
      [&](size_t child, const std::string& line) {
        if (child == 0) matchEnd = matchEnd || line == "MATCH_END";
        if (child == 1) {
          if (auto r = app::ParseResultLine(line)) results.push_back(*r);
        }
      },
      [&] { return !server->Running() && !bots->Running(); }, deadline);
  // Stopping comes before the assertion, which leaves the test when it fails. For the registry
  // this is the normal end; the other two have already exited if the match finished.
  for (app::ChildProcess* c : {&*registry, &*server, &*bots}) c->Stop(1.0);
  ASSERT_TRUE(finished) << "the match did not end in time\n" << ReadFile(dir / "bots.log").substr(0, 4000);

  // Built after everything has stopped, so the tails include the last lines each process wrote.
  const std::string tails = Tail(dir / "bots.log") + Tail(dir / "server.log") + Tail(dir / "registry.log", 10);
  EXPECT_TRUE(matchEnd) << tails;
  EXPECT_EQ(bots->TryWait(), 0) << tails;
  std::set<int> ranks;
  for (const app::BotResult& r : results) ranks.insert(r.rank);
  // The count and the set complement each other: five results ranked 1, 2, 3, 4 and 4 would give
  // the right set, and only the count would show the extra one.
  EXPECT_EQ(results.size(), static_cast<size_t>(kBots));
  EXPECT_EQ(ranks, (std::set<int>{1, 2, 3, 4})) << tails;

  const std::string serverLog = ReadFile(dir / "server.log");
  const std::string botsLog = ReadFile(dir / "bots.log");
  const std::string registryLog = ReadFile(dir / "registry.log");
  // A report of no players at clock 0 belongs to a heartbeat sent before the bots joined.
  EXPECT_NE(serverLog.find(",playerCount=0,gameTimer=0"), std::string::npos) << "the heartbeat was accepted";
  EXPECT_EQ(serverLog.find("heartbeat failed"), std::string::npos) << "the token was right";
  // Finding the server's own port in the bots' log shows that the address came from the registry,
  // the only one they were given.
  EXPECT_NE(botsLog.find("connect to address: 127.0.0.1 " + std::to_string(port)), std::string::npos);
  for (const std::string* log : {&serverLog, &botsLog, &registryLog}) {
    EXPECT_EQ(log->find(kToken), std::string::npos) << "a secret never reaches a log";
  }
  // After a failure the directory stays, so the complete logs can be read.
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::e2e
