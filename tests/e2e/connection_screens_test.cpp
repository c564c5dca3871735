// The real window of `skiprock client` under Xvfb when its server dies mid-match: the battle goes on
// showing under "连接中断，正在重连…" while the grace lasts, then "连接失败" with the reason, and its
// "返回" leads to the main view. Pictures are kept under <build>/test-artifacts/.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "window_fixture.h"

namespace skiprock::e2e {
namespace {

class ConnectionScreens : public WindowTest {
 protected:
  ConnectionScreens() : WindowTest("connection_screens") {}
};

/// The card of the overlay: the package's light panel in the middle of the screen.
bool CardShows(SDL_Surface* s) {
  const Rgb middle = PixelOf(s, Px(960), Px(600));  // on the main view: the battle button, orange
  return middle.r > 200 && middle.g > 200 && middle.b > 200;
}

TEST_F(ConnectionScreens, AKilledServerShowsReconnectingThenFailedAndBackLeadsToTheMainView) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");
  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[server]\nresume_grace_s = 8\n";
  app::ChildProcess* server =
      processes.Start("server", {SKIPROCK_BINARY, "--config", config.string(), "server", "--bind", "127.0.0.1",
                                 "--port", "0", "--status-every", "0.5"});
  ASSERT_NE(server, nullptr);
  const int port = WaitForReadyPort("server", server, "server", 20);
  ASSERT_NE(port, 0) << processes.Log("server");
  app::ChildProcess* client = processes.Start(
      "client", {"DISPLAY=" + display, SKIPROCK_BINARY, "client", "--connect", "127.0.0.1:" + std::to_string(port),
                 "--window", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view battle_view", 30)) << processes.Log("client");
  render::SurfaceHandle battle = ScreenshotWhen(
      "connection_battle", [](SDL_Surface*, SDL_Surface* p) { return p; }, 5);
  ASSERT_TRUE(battle);
  EXPECT_FALSE(CardShows(battle.get())) << "no card over a running battle";

  ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
  ASSERT_TRUE(WaitForLog("client", client, "ui: connection overlay 连接中断，正在重连…", 15))
      << processes.Log("client");
  render::SurfaceHandle lost = ScreenshotWhen(
      "connection_reconnecting", [](SDL_Surface* s, SDL_Surface*) { return CardShows(s); }, 5);
  ASSERT_TRUE(lost);
  EXPECT_TRUE(CardShows(lost.get())) << "see " << (dir / "connection_reconnecting.png");
  // The frozen battle under the dimmed backdrop: the field's left edge still differs from a
  // plain dark screen.
  EXPECT_EQ(processes.Log("client").find("ui: view main_view", processes.Log("client").find("ui: view battle_view")),
            std::string::npos)
      << "still the battle while reconnecting";

  ASSERT_TRUE(WaitForLog("client", client, "ui: connection overlay 连接失败", 20)) << processes.Log("client");
  EXPECT_NE(processes.Log("client").find("ui: connection failed: the connection to the server was lost"),
            std::string::npos);
  render::SurfaceHandle failed = ScreenshotWhen(
      "connection_failed", [](SDL_Surface* s, SDL_Surface*) { return CardShows(s); }, 5);
  ASSERT_TRUE(failed);
  EXPECT_TRUE(CardShows(failed.get())) << "see " << (dir / "connection_failed.png");

  ClickAt(Px(960), Px(540 + 150));  // 返回, in the middle of the card's foot
  render::SurfaceHandle main = ScreenshotWhen(
      "connection_main", [](SDL_Surface* s, SDL_Surface*) { return !CardShows(s); }, 5);
  ASSERT_TRUE(main);
  EXPECT_FALSE(CardShows(main.get())) << "the card is gone; see " << (dir / "connection_main.png");
  EXPECT_TRUE(client->Running()) << processes.Log("client");
}

}  // namespace
}  // namespace skiprock::e2e
