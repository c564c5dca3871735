// The log lines of a registry and a server in both forms: every JSON line parses and names its
// time, level and role, and neither form shows the registration token or the Redis password.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/child_process.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr const char* kToken = "log-e2e-token-5d1f";
constexpr const char* kPassword = "log-e2e-redis-pw-77ab";

class LogFormat : public ::testing::TestWithParam<const char*> {};

TEST_P(LogFormat, LinesOfBothRolesKeepTheSecretsOut) {
  const std::string format = GetParam();
  const std::filesystem::path dir = TestDirectory("log-" + format);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  const std::filesystem::path config = dir / "skiprock.toml";
  // Redis is not there: the registry warns about its store and answers the heartbeats 503, which
  // the server logs; the password is given both ways, in the address and on its own.
  std::ofstream(config) << "[registry]\ntoken = \"" << kToken << "\"\n"
                        << "[registry_service]\ntoken = \"" << kToken << "\"\n"
                        << "store = \"redis://:" << kPassword << "@127.0.0.1:1/0\"\n";
  std::string error;
  auto registry = app::ChildProcess::Start(
      {SKIPROCK_BINARY,
       {"--config", config.string(), "--log-format", format, "registry", "--bind", "127.0.0.1", "--port", "0"},
       (dir / "registry.log").string()},
      &error);
  ASSERT_TRUE(registry) << error;
  int port = 0;
  PumpUntil(
      {&*registry},
      [&](size_t, const std::string& line) { std::sscanf(line.c_str(), "READY registry port=%d", &port); },
      [&] { return port != 0 || !registry->Running(); }, deadline);
  ASSERT_NE(port, 0) << ReadFile(dir / "registry.log");

  auto server =
      app::ChildProcess::Start({SKIPROCK_BINARY,
                                {"--config", config.string(), "server", "--log-format", format, "--bind", "127.0.0.1",
                                 "--port", "0", "--registry", "http://127.0.0.1:" + std::to_string(port)},
                                (dir / "server.log").string()},
                               &error);
  ASSERT_TRUE(server) << error;
  // The first heartbeat fails on the missing store.
  while (Clock::now() < deadline && ReadFile(dir / "server.log").find("heartbeat failed") == std::string::npos) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server->Stop(5.0);
  registry->Stop(5.0);

  for (const char* log : {"registry.log", "server.log"}) {
    const std::string text = ReadFile(dir / log);
    EXPECT_NE(text.find("503"), std::string::npos) << log << ":\n" << text;
    EXPECT_EQ(text.find(kToken), std::string::npos) << log << ":\n" << text;
    EXPECT_EQ(text.find(kPassword), std::string::npos) << log << ":\n" << text;
    if (format != "json") continue;
    std::istringstream lines(text);
    size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
      const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(object.is_object()) << log << ": " << line;
      for (const char* member : {"time", "level", "role", "text"}) EXPECT_TRUE(object.contains(member)) << line;
    }
    EXPECT_GT(count, 2u) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, LogFormat, ::testing::Values("text", "json"));

}  // namespace
}  // namespace skiprock::e2e
