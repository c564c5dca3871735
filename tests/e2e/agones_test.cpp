// A server under Agones against the test's own SDK server (FakeAgonesSdk): Ready once it listens,
// Health at its rate and none while the process is stopped, the players as labels, the public
// address to the registry, Shutdown after its last match; and a server whose SDK server is not
// there plays on with a warning.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/child_process.h"
#include "fake_agones_sdk.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

using namespace std::chrono_literals;

/// Starts the program with AGONES_SDK_HTTP_PORT set to `sdkPort`, which turns the link on.
std::optional<app::ChildProcess> StartUnderAgones(int sdkPort, std::vector<std::string> args,
                                                  const std::filesystem::path& log) {
  ::setenv("AGONES_SDK_HTTP_PORT", std::to_string(sdkPort).c_str(), 1);
  std::string error;
  auto child = app::ChildProcess::Start({SKIPROCK_BINARY, std::move(args), log.string()}, &error);
  ::unsetenv("AGONES_SDK_HTTP_PORT");
  EXPECT_TRUE(child) << error;
  return child;
}

bool WaitFor(const std::function<bool()>& done, Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

/// A socket bound to a UDP port of 127.0.0.1, so that nothing else can listen there.
struct HeldUdpPort {
  int fd = -1;
  int port = 0;
  HeldUdpPort() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~HeldUdpPort() { ::close(fd); }
};

/// A TCP port on 127.0.0.1 where nothing listens (bound a moment, then closed).
int ClosedTcpPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

TEST(Agones, ReadyHealthLabelsAddressAndShutdownOverAWholeMatch) {
  const std::filesystem::path dir = TestDirectory("agones");
  const auto deadline = Clock::now() + 300s;
  FakeAgonesSdk sdk("203.0.113.7", 7654);
  std::string error;

  auto registry = app::ChildProcess::Start(
      {SKIPROCK_BINARY, {"registry", "--bind", "127.0.0.1", "--port", "0"}, (dir / "registry.log").string()}, &error);
  ASSERT_TRUE(registry) << error;
  int registryPort = 0;
  PumpUntil(
      {&*registry},
      [&](size_t, const std::string& line) { std::sscanf(line.c_str(), "READY registry port=%d", &registryPort); },
      [&] { return registryPort != 0 || !registry->Running(); }, deadline);
  ASSERT_NE(registryPort, 0) << ReadFile(dir / "registry.log");

  auto server = StartUnderAgones(sdk.port(),
                                 {"server", "--bind", "127.0.0.1", "--port", "0", "--speed", "60", "--matches", "1",
                                  "--registry", "http://127.0.0.1:" + std::to_string(registryPort)},
                                 dir / "server.log");
  ASSERT_TRUE(server);
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << Tail(dir / "server.log");
  ASSERT_TRUE(WaitFor([&] { return sdk.Calls("/health").size() >= 3; }, deadline)) << Tail(dir / "server.log");
  const auto first = sdk.Calls();
  std::vector<std::string> order;
  for (const auto& call : first) {
    if (call.path == "/ready" || call.path == "/health") order.push_back(call.path);
  }
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.front(), "/ready");
  EXPECT_EQ(std::count(order.begin(), order.end(), "/ready"), 1);
  const auto healths = sdk.Calls("/health");
  for (size_t i = 1; i < healths.size(); ++i) {
    const auto gap = healths[i].at - healths[i - 1].at;
    EXPECT_GT(gap, 1500ms) << "health " << i;
    EXPECT_LT(gap, 3000ms) << "health " << i;
  }

  // A stopped process sends nothing; once it runs again, the pings come back.
  ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
  const auto stoppedAt = Clock::now();
  std::this_thread::sleep_for(5s);
  const auto resumedAt = Clock::now();
  ASSERT_EQ(::kill(server->pid(), SIGCONT), 0);
  ASSERT_TRUE(WaitFor(
      [&] {
        const auto all = sdk.Calls("/health");
        return std::count_if(all.begin(), all.end(), [&](const auto& c) { return c.at > resumedAt; }) >= 2;
      },
      deadline));
  for (const auto& call : sdk.Calls("/health")) {
    // A ping already on its way when the signal came may still land just after it.
    EXPECT_FALSE(call.at > stoppedAt + 200ms && call.at < resumedAt) << "a health ping while the server was stopped";
  }

  // The registry offers the fleet's public address, not the one the heartbeat came from.
  httplib::Client registryClient("127.0.0.1", registryPort);
  nlohmann::json list;
  WaitFor(
      [&] {
        auto result = registryClient.Get("/api/util/server_list");
        list = result ? nlohmann::json::parse(result->body, nullptr, false) : nlohmann::json();
        return list.is_array() && !list.empty();
      },
      deadline);
  ASSERT_TRUE(list.is_array() && list.size() == 1) << list.dump();
  EXPECT_EQ(list[0]["ip"], "203.0.113.7");
  EXPECT_EQ(list[0]["port"], "7654");

  // A bot plays the one match out; then the server says Shutdown and ends.
  auto bot = app::ChildProcess::Start({SKIPROCK_BINARY,
                                       {"bot", "--connect", "127.0.0.1:" + std::to_string(port), "--speed", "60"},
                                       (dir / "bot.log").string()},
                                      &error);
  ASSERT_TRUE(bot) << error;
  ASSERT_TRUE(WaitFor([&] { return !server->Running(); }, deadline)) << Tail(dir / "server.log");
  EXPECT_EQ(server->TryWait(), 0) << Tail(dir / "server.log");
  bot->Stop(3.0);
  registry->Stop(3.0);
  const auto calls = sdk.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().path, "/shutdown") << Tail(dir / "server.log");
  EXPECT_EQ(sdk.Calls("/shutdown").size(), 1u);
  bool playerLabel = false;
  for (const auto& call : sdk.Calls("/metadata/label")) {
    playerLabel = playerLabel || call.body == R"({"key":"players","value":"1"})";
  }
  EXPECT_TRUE(playerLabel) << "no label players=1";
}

TEST(Agones, ReadyOnlyOnceTheServerListens) {
  const std::filesystem::path dir = TestDirectory("agones-taken");
  FakeAgonesSdk sdk("203.0.113.7", 7654);
  HeldUdpPort taken;
  ASSERT_NE(taken.port, 0);
  auto server = StartUnderAgones(sdk.port(), {"server", "--bind", "127.0.0.1", "--port", std::to_string(taken.port)},
                                 dir / "server.log");
  ASSERT_TRUE(server);
  ASSERT_TRUE(WaitFor([&] { return !server->Running(); }, Clock::now() + 60s));
  EXPECT_NE(server->TryWait(), 0);
  EXPECT_TRUE(sdk.Calls("/ready").empty());
}

TEST(Agones, WithTheSdkServerDownTheServerPlaysOnWithAWarning) {
  const std::filesystem::path dir = TestDirectory("agones-down");
  const int sdkPort = ClosedTcpPort();
  ASSERT_NE(sdkPort, 0);
  auto server = StartUnderAgones(sdkPort, {"server", "--bind", "127.0.0.1", "--port", "0", "--status-every", "0.5"},
                                 dir / "server.log");
  ASSERT_TRUE(server);
  int statusLines = 0;
  PumpUntil(
      {&*server}, [&](size_t, const std::string& line) { statusLines += line.rfind("STATUS", 0) == 0; },
      [&] { return statusLines >= 8 || !server->Running(); }, Clock::now() + 60s);
  EXPECT_GE(statusLines, 8);
  EXPECT_TRUE(server->Running());
  EXPECT_EQ(server->Stop(5.0), 0);
  const std::string log = ReadFile(dir / "server.log");
  EXPECT_NE(log.find("Ready failed"), std::string::npos) << log;
  EXPECT_NE(log.find("the match goes on without it"), std::string::npos) << log;
}

}  // namespace
}  // namespace skiprock::e2e
