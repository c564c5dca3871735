// A phone that drops out comes back: a real server and two bot processes over ENet on 127.0.0.1;
// one bot is stopped (SIGSTOP) for 8 s mid-match and continued, or its simulated link (over ENet,
// or over the WebSocket door) is cut, and it returns as the same player and is ranked at the end.
// And a server with a join key admits the bots the registry sent and refuses one that comes
// straight to it.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr const char* kSpeed = "10";

std::optional<app::ChildProcess> Start(const std::filesystem::path& dir, const std::string& name,
                                       std::vector<std::string> args) {
  std::string error;
  auto child = app::ChildProcess::Start({SKIPROCK_BINARY, std::move(args), (dir / (name + ".log")).string()}, &error);
  EXPECT_TRUE(child) << name << ": " << error;
  return child;
}

enum class Door { Enet, WebSocket };

/// The server's ENet and WebSocket ports from its READY line (0 when it never said).
std::pair<int, int> WaitForReadyPorts(app::ChildProcess& server, Clock::time_point deadline) {
  std::pair<int, int> ports{0, 0};
  const std::regex ready("READY server port=(\\d+) ws_port=(\\d+)");
  PumpUntil(
      {&server},
      [&](size_t, const std::string& line) {
        if (std::smatch m; std::regex_search(line, m, ready)) ports = {std::stoi(m[1]), std::stoi(m[2])};
      },
      [&] { return ports.first != 0 || !server.Running(); }, deadline);
  return ports;
}

/// A match of two bots at x10 in which bot 0 is disrupted (`disrupt` gets its process once the
/// clock passed 60 s); checks that it resumes as the same player and both bots are ranked. Bot 0
/// joins through `door`, bot 1 over ENet.
void PlayWithADisruptedBot(const std::string& name, const std::vector<std::string>& bot0Flags,
                           const std::function<void(app::ChildProcess&)>& disrupt, Door door = Door::Enet) {
  const std::filesystem::path dir = TestDirectory(name);
  const auto deadline = Clock::now() + std::chrono::seconds(240);
  // The grace is game time: at x10 a 600 s grace is a minute on the wall clock.
  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[server]\nresume_grace_s = 600\n";
  auto server = Start(dir, "server",
                      {"--config", config.string(), "server", "--bind", "127.0.0.1", "--port", "0", "--speed", kSpeed,
                       "--matches", "1", "--status-every", "0.5"});
  ASSERT_TRUE(server);
  const auto [port, wsPort] = WaitForReadyPorts(*server, deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "server.log");
  std::vector<std::optional<app::ChildProcess>> bots;
  for (int i = 0; i < 2; ++i) {
    const std::string address = i == 0 && door == Door::WebSocket ? "ws://127.0.0.1:" + std::to_string(wsPort)
                                                                  : "127.0.0.1:" + std::to_string(port);
    std::vector<std::string> args{"bot", "--connect", address, "--speed", kSpeed, "--seed", std::to_string(200 + i)};
    if (i == 0) args.insert(args.end(), bot0Flags.begin(), bot0Flags.end());
    bots.push_back(Start(dir, "bot-" + std::to_string(i), args));
    ASSERT_TRUE(bots.back());
  }
  std::vector<app::ChildProcess*> all{&*server, &*bots[0], &*bots[1]};
  std::optional<app::ServerStatus> last;
  std::vector<std::optional<app::BotResult>> results(2);
  const auto onLine = [&](size_t child, const std::string& line) {
    if (child == 0) {
      if (auto status = app::ParseStatusLine(line)) last = status;
    } else if (auto result = app::ParseResultLine(line)) {
      results[child - 1] = result;
    }
  };
  ASSERT_TRUE(PumpUntil(
      all, onLine, [&] { return last && last->players == 2 && last->clock > 60.0f; }, deadline))
      << ReadFile(dir / "server.log").substr(0, 3000);

  const auto disrupted = Clock::now();
  disrupt(*bots[0]);
  std::smatch resumed;
  const std::regex resumedLine("player (\\d) resumed");
  std::string serverLog;
  ASSERT_TRUE(PumpUntil(
      all, onLine,
      [&] {
        serverLog = ReadFile(dir / "server.log");
        return std::regex_search(serverLog, resumed, resumedLine);
      },
      Clock::now() + std::chrono::seconds(30)))
      << serverLog.substr(0, 4000);
  std::printf("FIGURE %s: resumed %.2f s after the disruption began (0.1 s polling)\n", name.c_str(),
              std::chrono::duration<double>(Clock::now() - disrupted).count());
  const std::regex resyncLine("resumed its session \\((\\d+) objects, (\\d+) bytes");
  if (std::smatch m; std::regex_search(serverLog, m, resyncLine)) {
    std::printf("FIGURE %s: resync %s objects, %s bytes before compression\n", name.c_str(), m[1].str().c_str(),
                m[2].str().c_str());
  }

  ASSERT_TRUE(PumpUntil(
      all, onLine,
      [&] {
        for (app::ChildProcess* c : all) {
          if (c->Running()) return false;
        }
        return true;
      },
      deadline))
      << ReadFile(dir / "server.log").substr(0, 3000);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(results[static_cast<size_t>(i)])
        << "bot " << i << " printed no result\n"
        << ReadFile(dir / ("bot-" + std::to_string(i) + ".log")).substr(0, 3000);
    EXPECT_GE(results[static_cast<size_t>(i)]->rank, 1) << "bot " << i << " was ranked";
  }
  EXPECT_EQ(results[0]->player, std::stoi(resumed[1].str())) << "the disrupted bot came back as the same player";
  EXPECT_EQ((std::set<int>{results[0]->rank, results[1]->rank}), (std::set<int>{1, 2})) << "two players at the end";
  EXPECT_EQ(ReadFile(dir / "bot-0.log").find("lost its server"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(EndToEnd, ABotStoppedForEightSecondsComesBackAsTheSamePlayerAndIsRanked) {
  PlayWithADisruptedBot("resume_sigstop", {}, [](app::ChildProcess& bot) {
    ASSERT_EQ(::kill(bot.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_EQ(::kill(bot.pid(), SIGCONT), 0);
  });
}

// Its link, simulated at 5 % loss and 120 ± 40 ms, is cut for 8 s mid-match (the cut starts 8 s
// after the bot does; the clock passes 60 game seconds 6 s in, at x10).
TEST(EndToEnd, ABotWhoseSimulatedLinkIsCutForEightSecondsResumesAsTheSamePlayer) {
  PlayWithADisruptedBot("resume_cut", {"--net-sim", "latency=120,jitter=40,loss=5,cut=8+8,seed=3"},
                        [](app::ChildProcess&) {});
}

// The same over the WebSocket door: the simulated link wraps that transport as it wraps ENet.
TEST(EndToEnd, OverTheWebSocketDoorABotWhoseSimulatedLinkIsCutResumesAsTheSamePlayer) {
  PlayWithADisruptedBot(
      "resume_cut_ws", {"--net-sim", "latency=120,jitter=40,loss=5,cut=8+8,seed=3"}, [](app::ChildProcess&) {},
      Door::WebSocket);
}

TEST(EndToEnd, AServerWithAJoinKeyAdmitsBotsFromTheRegistryAndRefusesOneThatComesStraightToIt) {
  const std::filesystem::path dir = TestDirectory("join_key");
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  const std::filesystem::path keyFile = dir / "join.key";
  std::ofstream(keyFile) << "a key shared by the registry and its servers\n";
  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[server]\njoin_key = \"@" << keyFile.string() << "\"\n[registry_service]\njoin_key = \"@"
                        << keyFile.string() << "\"\n";
  auto registry =
      Start(dir, "registry", {"--config", config.string(), "registry", "--bind", "127.0.0.1", "--port", "0"});
  ASSERT_TRUE(registry);
  const int registryPort = WaitForReadyPort(*registry, "registry", deadline);
  ASSERT_NE(registryPort, 0) << ReadFile(dir / "registry.log");
  const std::string url = "http://127.0.0.1:" + std::to_string(registryPort);
  auto server = Start(dir, "server",
                      {"--config", config.string(), "server", "--bind", "127.0.0.1", "--port", "0", "--registry", url,
                       "--status-every", "0.5"});
  ASSERT_TRUE(server);
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "server.log");
  auto matched = Start(dir, "matched", {"--config", config.string(), "bot", "--registry", url, "--count", "2"});
  ASSERT_TRUE(matched);
  std::optional<app::ServerStatus> last;
  std::vector<app::ChildProcess*> all{&*registry, &*server, &*matched};
  const auto onLine = [&](size_t child, const std::string& line) {
    if (child != 1) return;
    if (auto status = app::ParseStatusLine(line)) last = status;
  };
  ASSERT_TRUE(PumpUntil(
      all, onLine, [&] { return last && last->players == 2; }, deadline))
      << ReadFile(dir / "server.log").substr(0, 3000) << ReadFile(dir / "matched.log").substr(0, 3000);

  auto straight = Start(dir, "straight", {"bot", "--connect", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(straight);
  all.push_back(&*straight);
  ASSERT_TRUE(PumpUntil(
      all, onLine, [&] { return !straight->Running(); }, Clock::now() + std::chrono::seconds(20)));
  const std::string straightLog = ReadFile(dir / "straight.log");
  EXPECT_NE(straightLog.find("join token refused: missing"), std::string::npos) << straightLog.substr(0, 3000);
  EXPECT_EQ(last->players, 2);
  const std::string key = "a key shared by the registry and its servers";
  for (const char* log : {"registry.log", "server.log", "matched.log", "straight.log"}) {
    EXPECT_EQ(ReadFile(dir / log).find(key), std::string::npos) << "the key is never logged (" << log << ")";
  }
  EXPECT_EQ(ReadFile(dir / "matched.log").find("\"joinToken\":\"A"), std::string::npos) << "nor a token";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::e2e
