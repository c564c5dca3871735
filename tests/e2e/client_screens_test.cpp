// A person's way into a match through the real window of `skiprock client`, under Xvfb on a display
// it picks itself: the main view, a click on the battle button (xdotool), matchmaking through a
// registry, a server and bots, the battle HUD with its timer ticking, and out through the quit
// dialog. Pictures of the screen are checked and kept under <build>/test-artifacts/. Every process
// started here is stopped when the test ends, on success or not.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "window_fixture.h"

namespace skiprock::e2e {
namespace {

constexpr const char* kToken = "e2e-screens-secret";

class ClientScreens : public WindowTest {
 protected:
  ClientScreens() : WindowTest("client_screens") {}
};

TEST_F(ClientScreens, MainViewBattleButtonMatchmakingTheHudWithItsTimerTickingAndQuit) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");

  const std::filesystem::path config = dir / "skiprock.toml";
  std::ofstream(config) << "[registry]\ntoken = \"" << kToken << "\"\n[registry_service]\ntoken = \"" << kToken
                        << "\"\n";
  app::ChildProcess* registry = processes.Start(
      "registry", {SKIPROCK_BINARY, "--config", config.string(), "registry", "--bind", "127.0.0.1", "--port", "0"});
  ASSERT_NE(registry, nullptr);
  const int registryPort = WaitForReadyPort("registry", registry, "registry", 20);
  ASSERT_GT(registryPort, 0) << processes.Log("registry");
  const std::string url = "http://127.0.0.1:" + std::to_string(registryPort);

  app::ChildProcess* server =
      processes.Start("server", {SKIPROCK_BINARY, "--config", config.string(), "server", "--bind", "127.0.0.1",
                                 "--port", "0", "--registry", url, "--status-every", "0.5"});
  ASSERT_NE(server, nullptr);
  const int port = WaitForReadyPort("server", server, "server", 20);
  ASSERT_NE(port, 0) << processes.Log("server");
  ASSERT_TRUE(WaitForLog("server", server, "STATUS ", 20)) << processes.Log("server");
  ASSERT_NE(processes.Start("bots",
                            {SKIPROCK_BINARY, "bot", "--connect", "127.0.0.1:" + std::to_string(port), "--count", "2"}),
            nullptr);

  // The player's window: found through the registry, as a person's client is.
  app::ChildProcess* client = processes.Start(
      "client", {"DISPLAY=" + display, SKIPROCK_BINARY, "--config", config.string(), "client", "--registry", url,
                 "--window", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view main_view", 30)) << processes.Log("client");
  // The battle button: orange in the middle of the lower half (design centre 960, 665). The view
  // is logged before its first frame reaches the screen, so the picture is taken until it shows.
  const auto buttonOf = [](SDL_Surface* s) { return PixelOf(s, Px(960), Px(640)); };
  render::SurfaceHandle main = ScreenshotWhen(
      "main_view", [&](SDL_Surface* s, SDL_Surface*) { return buttonOf(s).r > 200 && buttonOf(s).b < 120; }, 20);
  ASSERT_TRUE(main);
  ASSERT_EQ(main->w, kWidth);
  const Rgb button = buttonOf(main.get());
  EXPECT_GT(button.r, 200) << "no orange battle button; see " << (dir / "main_view.png");
  EXPECT_LT(button.b, 120);
  EXPECT_EQ(processes.Log("client").find("ui: view matching"), std::string::npos) << "matching before the click";

  ClickAt(Px(960), Px(665));
  ASSERT_TRUE(WaitForLog("client", client, "ui: view matching", 10)) << processes.Log("client");
  ASSERT_TRUE(WaitForLog("client", client, "ui: view battle_view", 30)) << processes.Log("client");
  // The back button's navy disc in the top-left corner and the timer's text, which changes.
  const auto backOf = [](SDL_Surface* s) { return PixelOf(s, Px(120), Px(85)); };
  render::SurfaceHandle first = ScreenshotWhen(
      "battle_view", [&](SDL_Surface* s, SDL_Surface*) { return backOf(s).r < 80 && backOf(s).b > backOf(s).r; }, 20);
  ASSERT_TRUE(first);
  const Rgb back = backOf(first.get());
  EXPECT_LT(back.r, 80) << "no back button; see " << (dir / "battle_view.png");
  EXPECT_GT(back.b, back.r);
  const auto timerChange = [&](SDL_Surface* later) {
    int changed = 0;
    for (int y = Px(40); y < Px(120); ++y) {
      for (int x = Px(800); x < Px(1180); ++x) {
        const Rgb a = PixelOf(first.get(), x, y), b = PixelOf(later, x, y);
        changed += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 60;
      }
    }
    return changed;
  };
  // The clock shows whole seconds: a later picture differs once it has moved on by one.
  render::SurfaceHandle later = ScreenshotWhen(
      "battle_view_later", [&](SDL_Surface* s, SDL_Surface*) { return timerChange(s) > 20; }, 20);
  ASSERT_TRUE(later);
  EXPECT_GT(timerChange(later.get()), 20)
      << "the timer did not tick between " << (dir / "battle_view.png") << " and " << (dir / "battle_view_later.png");
  EXPECT_TRUE(client->Running()) << processes.Log("client");

  // Out again the way a person leaves: the back button, then the quit dialog's confirm.
  ClickAt(Px(85), Px(85));
  ASSERT_TRUE(WaitForLog("client", client, "ui: dialog dialog_quit_battle", 10)) << processes.Log("client");
  // The dialog's pane slides into place: its confirm button is clicked once it stands still there
  // (the same in two pictures in a row, and no longer what the battle view showed at that spot).
  const int confirmX = Px(960 + 205), confirmY = Px(540 + 150);
  const auto samePatch = [&](SDL_Surface* a, SDL_Surface* b) {
    for (int y = confirmY - 6; y <= confirmY + 6; ++y) {
      for (int x = confirmX - 6; x <= confirmX + 6; ++x) {
        const Rgb p = PixelOf(a, x, y), q = PixelOf(b, x, y);
        if (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 24) return false;
      }
    }
    return true;
  };
  render::SurfaceHandle dialog = ScreenshotWhen(
      "quit_dialog",
      [&](SDL_Surface* s, SDL_Surface* previous) {
        return previous != nullptr && samePatch(s, previous) && !samePatch(s, later.get());
      },
      20);
  ASSERT_TRUE(dialog);
  ClickAt(confirmX, confirmY);
  const auto backOnMain = [&] {
    const std::string log = processes.Log("client");
    return log.find("ui: view main_view", log.find("ui: dialog dialog_quit_battle")) != std::string::npos;
  };
  for (auto until = Clock::now() + std::chrono::seconds(10); !backOnMain() && Clock::now() < until;) Pause(0.1);
  EXPECT_TRUE(backOnMain()) << processes.Log("client");
  EXPECT_NE(processes.Log("client").find("netcode: stopped"), std::string::npos);
  EXPECT_TRUE(client->Running());
}

TEST_F(ClientScreens, PlayFindsItsLocalServerAgainAfterAQuitAndEscapeWorksAsATap) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");
  app::ChildProcess* play =
      processes.Start("play", {"DISPLAY=" + display, SKIPROCK_BINARY, "play", "--bots", "1", "--window",
                               std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(WaitForLog("play", play, "ui: view battle_view", 60)) << processes.Log("play");
  Pause(0.5);

  // xdotool's key is a press and a release a few milliseconds apart: shorter than a frame.
  const auto tap = [&](const char* key) {
    EXPECT_EQ(RunTool("xdotool", {"DISPLAY=" + display, "xdotool", "key", key}), 0) << processes.Log("xdotool");
  };
  const auto count = [&](const std::string& text) {
    const std::string log = processes.Log("play");
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const auto waitForMore = [&](const std::string& text, int than, double seconds) {
    for (auto until = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
         count(text) <= than && Clock::now() < until;) {
      Pause(0.1);
    }
    return count(text) > than;
  };
  const int mains = count("ui: view main_view");
  const int battles = count("ui: view battle_view");
  tap("Escape");
  ASSERT_TRUE(WaitForLog("play", play, "ui: dialog dialog_quit_battle", 10)) << processes.Log("play");
  Pause(1.0);  // the pane slides into place
  ClickAt(Px(960 + 205), Px(540 + 150));
  ASSERT_TRUE(waitForMore("ui: view main_view", mains, 10)) << processes.Log("play");
  Pause(0.5);

  ClickAt(Px(960), Px(665));
  ASSERT_TRUE(WaitForLog("play", play, "ui: view matching", 10)) << processes.Log("play");
  EXPECT_TRUE(waitForMore("ui: view battle_view", battles, 20)) << "no second battle; " << processes.Log("play");
  EXPECT_EQ(processes.Log("play").find("no registry client"), std::string::npos);
}

}  // namespace
}  // namespace skiprock::e2e
