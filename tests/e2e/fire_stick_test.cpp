// The fire stick of a real `skiprock client` window, dragged with the mouse (xdotool) under Xvfb,
// in a match on a real server: the launch reaches the server (its status line counts the ball in
// flight) and the HUD's ball count changes. There are no bots, so every ball is this player's.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "window_fixture.h"

namespace skiprock::e2e {
namespace {

class FireStick : public WindowTest {
 protected:
  FireStick() : WindowTest("fire_stick") {}

  /// Presses the mouse on the stick's centre, drags it `dx` pixels right, holds, lets go, as a
  /// hand does: each step a few frames apart even when the machine is busy. (The controller looks
  /// at the stick once per frame, so a press and a release inside one frame would fire nothing.)
  void DragFireStick(int dx) {
    const std::string x = std::to_string(stickX), y = std::to_string(stickY);
    EXPECT_EQ(RunTool("xdotool", {"DISPLAY=" + display,
                                  "xdotool",
                                  "mousemove",
                                  "--sync",
                                  x,
                                  y,
                                  "mousedown",
                                  "1",
                                  "sleep",
                                  "0.3",
                                  "mousemove",
                                  "--sync",
                                  std::to_string(stickX + dx / 2),
                                  y,
                                  "sleep",
                                  "0.2",
                                  "mousemove",
                                  "--sync",
                                  std::to_string(stickX + dx),
                                  y,
                                  "sleep",
                                  "0.4",
                                  "mouseup",
                                  "1"}),
              0)
        << processes.Log("xdotool");
  }
  /// Pixels of the HUD's ball count ("0/30") that differ between two pictures.
  static int BallCountChange(SDL_Surface* a, SDL_Surface* b) {
    int changed = 0;
    for (int y = Px(40); y < Px(130); ++y) {
      for (int x = Px(270); x < Px(405); ++x) {
        const Rgb p = PixelOf(a, x, y), q = PixelOf(b, x, y);
        changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 60;
      }
    }
    return changed;
  }

  // The fire stick's centre is 230 design units in from the lower-right corner.
  const int stickX = kWidth - Px(230);
  const int stickY = kHeight - Px(230);
};

TEST_F(FireStick, AMouseDragOnTheFireStickLaunchesABallThatTheServerAndTheHudCount) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  ASSERT_TRUE(StartDisplay(deadline)) << processes.Log("xvfb");

  app::ChildProcess* server = processes.Start(
      "server", {SKIPROCK_BINARY, "server", "--bind", "127.0.0.1", "--port", "0", "--status-every", "0.25"});
  ASSERT_NE(server, nullptr);
  const int port = WaitForReadyPort("server", server, "server", 20);
  ASSERT_NE(port, 0) << processes.Log("server");
  ASSERT_TRUE(WaitForLog("server", server, "STATUS ", 20)) << processes.Log("server");

  app::ChildProcess* client = processes.Start(
      "client", {"DISPLAY=" + display, SKIPROCK_BINARY, "client", "--connect", "127.0.0.1:" + std::to_string(port),
                 "--window", std::to_string(kWidth) + "x" + std::to_string(kHeight)});
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(WaitForLog("client", client, "ui: view battle_view", 30)) << processes.Log("client");
  Pause(2.0);  // energy for two launches
  render::SurfaceHandle before = Screenshot("fire_stick_before");
  ASSERT_TRUE(before);
  const std::regex inFlight(R"(STATUS .* balls=[1-9])");
  ASSERT_FALSE(std::regex_search(processes.Out("server"), inFlight)) << "balls before any launch";

  // Straight to the right: the local player (the only one, slot 0) starts at the field's left edge.
  DragFireStick(Px(150));
  DragFireStick(Px(120));
  ASSERT_TRUE(WaitForLog("client", client, "launch ball dir:", 10)) << processes.Log("client");
  // The ball may be spent before a busy machine has taken the picture: a few tries.
  render::SurfaceHandle after;
  for (int tries = 0; tries < 3 && !(after && BallCountChange(before.get(), after.get()) > 20); ++tries) {
    after = Screenshot("fire_stick_after");
    ASSERT_TRUE(after);
  }

  const std::string clientLog = processes.Log("client");
  const size_t at = clientLog.find("launch ball dir:(");
  float dx = 0, dy = 0;
  ASSERT_EQ(std::sscanf(clientLog.c_str() + at + 17, "%f, %f", &dx, &dy), 2) << clientLog;
  EXPECT_GT(dx, 0.95f) << "the drag went right";
  EXPECT_LT(std::abs(dy), 0.1f);

  for (auto until = Clock::now() + std::chrono::seconds(10);
       !std::regex_search(processes.Out("server"), inFlight) && Clock::now() < until;) {
    Pause(0.1);
  }
  EXPECT_TRUE(std::regex_search(processes.Out("server"), inFlight)) << "the server never had the ball:\n"
                                                                    << processes.Log("server");
  EXPECT_GT(BallCountChange(before.get(), after.get()), 20)
      << "the HUD's ball count did not change between " << (dir / "fire_stick_before.png") << " and "
      << (dir / "fire_stick_after.png");
  EXPECT_TRUE(client->Running()) << processes.Log("client");
}

}  // namespace
}  // namespace skiprock::e2e
