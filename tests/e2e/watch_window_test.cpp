// A spectator's real window under Xvfb watches a whole match of two bots (the server at ×30) from
// its first minutes to the end dialog, while the registry goes on counting the two players only.
// Its pictures are kept under <build>/test-artifacts/.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "window_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr const char* kSpeed = "30";

class SpectatorWindow : public WindowTest {
 protected:
  SpectatorWindow() : WindowTest("spectator_window") {}

  /// The player count the registry lists for the server on `port`; -1 when it lists none.
  int ListedPlayers(int registryPort, int port) {
    httplib::Client registry("127.0.0.1", registryPort);
    auto result = registry.Get("/api/util/server_list");
    if (!result || result->status != 200) return -1;
    const nlohmann::json list = nlohmann::json::parse(result->body, nullptr, false);
    if (!list.is_array()) return -1;
    for (const nlohmann::json& server : list) {
      if (server.value("port", "") == std::to_string(port)) return std::stoi(server.value("playerCount", "-1"));
    }
    return -1;
  }
};

/// Whether the watcher's view shows: the field (narrower than a 16:9 window) in the middle, with
/// the renderer's backdrop on both sides of it below the ranking and the mini-map; the main view
/// and the connecting card have their pictures there.
bool WatchersViewShows(SDL_Surface* s) {
  const auto backdrop = [](Rgb c) { return c.r < 32 && c.g < 36 && c.b < 48; };
  const Rgb middle = PixelOf(s, kWidth / 2, kHeight / 2);  // the connecting card is light there
  const bool card = middle.r > 200 && middle.g > 200 && middle.b > 200;
  return !card && backdrop(PixelOf(s, Px(60), Px(1000))) && backdrop(PixelOf(s, kWidth - Px(60), Px(1000)));
}

TEST_F(SpectatorWindow, WatchesAWholeMatchWhileTheRegistryCountsOnlyThePlayers) {
  const auto deadline = Clock::now() + std::chrono::seconds(240);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");
  app::ChildProcess* registry =
      processes.Start("registry", {SKIPROCK_BINARY, "registry", "--bind", "127.0.0.1", "--port", "0"});
  ASSERT_NE(registry, nullptr);
  const int registryPort = WaitForReadyPort("registry", registry, "registry", 20);
  ASSERT_NE(registryPort, 0) << processes.Log("registry");
  // A grace of ten wall seconds at x30, so a connection that a loaded machine lets time out resumes.
  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[server]\nresume_grace_s = 300\n";
  app::ChildProcess* server = processes.Start(
      "server", {SKIPROCK_BINARY, "--config", config.string(), "server", "--bind", "127.0.0.1", "--port", "0", "--speed",
                 kSpeed, "--matches", "1", "--status-every", "0.5", "--registry",
                 "http://127.0.0.1:" + std::to_string(registryPort)});
  ASSERT_NE(server, nullptr);
  const int port = WaitForReadyPort("server", server, "server", 20);
  ASSERT_NE(port, 0) << processes.Log("server");
  const std::string address = "127.0.0.1:" + std::to_string(port);
  app::ChildProcess* bots =
      processes.Start("bots", {SKIPROCK_BINARY, "bot", "--connect", address, "--count", "2", "--speed", kSpeed});
  ASSERT_NE(bots, nullptr);
  ASSERT_TRUE(WaitForLog("server", server, "players=2", 30)) << processes.Log("server");

  app::ChildProcess* client = processes.Start("client", {"DISPLAY=" + display, SKIPROCK_BINARY, "client", "--watch",
                                                         address, "--window",
                                                         std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view battle_view", 30)) << processes.Log("client");
  render::SurfaceHandle watching = ScreenshotWhen(
      "spectator_watching", [](SDL_Surface* s, SDL_Surface*) { return WatchersViewShows(s); }, 15);
  ASSERT_TRUE(watching);
  EXPECT_TRUE(WatchersViewShows(watching.get())) << "see " << (dir / "spectator_watching.png");

  // To the end of the match, the registry hears of the two players and never of the spectator.
  int samples = 0;
  while (Clock::now() < deadline && processes.Log("client").find("ui: dialog dialog_game_end") == std::string::npos) {
    if (const int listed = ListedPlayers(registryPort, port); listed >= 0 && server->Running()) {
      ++samples;
      EXPECT_EQ(listed, 2) << "the registry's count while the spectator watches";
    }
    ASSERT_TRUE(client->Running()) << processes.Log("client");
    Pause(1.0);
  }
  ASSERT_NE(processes.Log("client").find("ui: dialog dialog_game_end"), std::string::npos) << processes.Log("client");
  EXPECT_GE(samples, 5) << processes.Log("registry");
  EXPECT_NE(processes.Log("server").find("spectator"), std::string::npos) << "the server admitted a spectator";
  render::SurfaceHandle end = ScreenshotWhen(
      "spectator_end", [](SDL_Surface*, SDL_Surface* previous) { return previous != nullptr; }, 10);
  ASSERT_TRUE(end);
  EXPECT_TRUE(client->Running()) << "the window stays on the end dialog";
}

}  // namespace
}  // namespace skiprock::e2e
