// Both /metrics endpoints of real processes: a registry and a server that registers with it, and
// bots that join through the registry and leave again. promtool accepts every scrape, and the
// figures follow the play.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "ops_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr int kBots = 3;

/// Reads the child's lines until one starts with each prefix; the number after each, or 0.
std::vector<int> PortsFrom(app::ChildProcess& child, const std::vector<std::string>& prefixes,
                           Clock::time_point deadline) {
  // Slot i belongs to prefix i, and 0 means that its line has not been seen yet.
  std::vector<int> ports(prefixes.size(), 0);
  // All prefixes are looked for in a single pass, because PumpUntil hands each line it reads to
  // the callback and keeps none. With one wait per prefix, a line that arrived during the wait for
  // another would be lost.
  PumpUntil(
      {&child},
      [&](size_t, const std::string& line) {
        for (size_t i = 0; i < prefixes.size(); ++i) {
          // Searching backwards from position 0 can match only at the start of the line. The
          // number begins right after the prefix: "METRICS port=9100" gives 9100.
          if (line.rfind(prefixes[i], 0) == 0) ports[i] = std::atoi(line.c_str() + prefixes[i].size());
        }
      },
      [&] { return std::count(ports.begin(), ports.end(), 0) == 0 || !child.Running(); }, deadline);
  return ports;
}

/// Scrapes until `holds` is true of the scrape, or the deadline; the last scrape.
std::string ScrapeUntil(int port, const std::function<bool(const std::string&)>& holds, Clock::time_point deadline) {
  // Stays empty if no scrape succeeds, and a failed scrape leaves the previous text in place. The
  // caller can't tell from the result whether `holds` was met, so it has to check the figure
  // again.
  std::string last;
  while (Clock::now() < deadline) {
    if (std::optional<std::string> text = Scrape(port)) {
      last = *text;
      if (holds(last)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return last;
}

TEST(Metrics, BothEndpointsPassPromtoolAndFollowPlayersJoiningAndLeaving) {
  RequireTool("promtool", "prometheus");
  const std::filesystem::path dir = TestDirectory("metrics");
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  const std::filesystem::path config = dir / "skiprock.toml";
  // Both processes read this one file, so the token in its two sections must be the same for the
  // server's registration to be accepted.
  std::ofstream(config) << "[registry]\ntoken = \"metrics-e2e-token\"\n"
                        << "[registry_service]\ntoken = \"metrics-e2e-token\"\n";
  std::string error;

  auto registry = app::ChildProcess::Start(
      {SKIPROCK_BINARY,
       {"--config", config.string(), "registry", "--bind", "127.0.0.1", "--port", "0", "--metrics-port", "0"},
       (dir / "registry.log").string()},
      &error);
  ASSERT_TRUE(registry) << error;
  const std::vector<int> ports = PortsFrom(*registry, {"METRICS port=", "READY registry port="}, deadline);
  // The order follows the list of prefixes passed in, not the order in which the registry prints
  // its lines.
  const int registryMetrics = ports[0];
  const int registryPort = ports[1];
  ASSERT_TRUE(registryMetrics != 0 && registryPort != 0) << ReadFile(dir / "registry.log");
  const std::string url = "http://127.0.0.1:" + std::to_string(registryPort);

  auto server = app::ChildProcess::Start({SKIPROCK_BINARY,
                                          {"--config", config.string(), "server", "--bind", "127.0.0.1", "--port", "0",
                                           "--registry", url, "--metrics-port", "0"},
                                          (dir / "server.log").string()},
                                         &error);
  ASSERT_TRUE(server) << error;
  // The game port is not read: the bots are given only the registry's address.
  const int serverMetrics = PortsFrom(*server, {"METRICS port="}, deadline)[0];
  ASSERT_NE(serverMetrics, 0) << ReadFile(dir / "server.log");

  // Taken before the bots start, this scrape is the baseline for the counters compared further
  // down.
  const std::optional<std::string> before = Scrape(serverMetrics);
  ASSERT_TRUE(before);
  EXPECT_EQ(PromtoolProblems(dir, *before), "");
  EXPECT_EQ(Sample(*before, "skiprock_players"), 0.0);
  // The server counts its first match as started while nobody has joined.
  EXPECT_EQ(Sample(*before, "skiprock_matches_started_total"), 1.0);

  // One process runs all three bots, so stopping it later makes every player leave at once.
  auto bots = app::ChildProcess::Start({SKIPROCK_BINARY,
                                        {"bot", "--registry", url, "--count", std::to_string(kBots), "--seed", "3"},
                                        (dir / "bots.log").string()},
                                       &error);
  ASSERT_TRUE(bots) << error;
  // Sample gives an optional, and an empty one never equals a number, so a scrape that lacks the
  // series keeps the loop going instead of passing for a match.
  const std::string playing = ScrapeUntil(
      serverMetrics, [](const std::string& t) { return Sample(t, "skiprock_players") == kBots; }, deadline);
  EXPECT_EQ(Sample(playing, "skiprock_players"), kBots) << Tail(dir / "server.log");
  EXPECT_EQ(Sample(playing, "skiprock_connections{transport=\"enet\"}"), kBots);
  // A missing series counts as 0 here and so fails the comparison rather than being dereferenced.
  EXPECT_GT(Sample(playing, "skiprock_network_received_bytes_total").value_or(0), 0);
  // This counter may already stand above zero with no players, so it has to have grown since the
  // baseline; being positive would prove nothing.
  EXPECT_GT(Sample(playing, "skiprock_network_sent_messages_total").value_or(0),
            Sample(*before, "skiprock_network_sent_messages_total").value_or(0));
  EXPECT_GT(Sample(playing, "skiprock_match_clock_seconds").value_or(0), 0);
  EXPECT_GT(Sample(playing, "skiprock_frame_duration_seconds_count").value_or(0),
            Sample(*before, "skiprock_frame_duration_seconds_count").value_or(0));
  EXPECT_EQ(PromtoolProblems(dir, playing), "");

  // The end of the bot process does not mean that the server has already dropped its players,
  // hence another polling wait and not a single scrape.
  bots->Stop(5.0);
  const std::string left = ScrapeUntil(
      serverMetrics, [](const std::string& t) { return Sample(t, "skiprock_players") == 0; }, deadline);
  EXPECT_EQ(Sample(left, "skiprock_players"), 0.0) << Tail(dir / "server.log");
  // Read from the same scrape that showed no players, so connections must be gone by the time the
  // players are.
  EXPECT_EQ(Sample(left, "skiprock_connections{transport=\"enet\"}"), 0.0);

  const std::optional<std::string> registryText = Scrape(registryMetrics);
  ASSERT_TRUE(registryText);
  EXPECT_EQ(PromtoolProblems(dir, *registryText), "");
  // These are lower bounds, since a server repeats its heartbeat and a bot may ask more than once:
  // at least one accepted registration, and at least 3 successful lookups for 3 bots.
  EXPECT_GE(Sample(*registryText, "skiprock_registry_requests_total{route=\"set_server\",status=\"200\"}").value_or(0),
            1);
  EXPECT_GE(Sample(*registryText, "skiprock_registry_requests_total{route=\"get_server\",status=\"200\"}").value_or(0),
            kBots);
  EXPECT_GE(Sample(*registryText, "skiprock_registry_request_duration_seconds_count{route=\"get_server\"}").value_or(0),
            kBots);
  // The server goes first, while its registry is still up, and both must exit with code 0 when
  // stopped.
  for (app::ChildProcess* child : {&*server, &*registry}) EXPECT_EQ(child->Stop(5.0), 0);
}

}  // namespace
}  // namespace skiprock::e2e
