// The menus ask to be drawn again only when their picture changes: a main view left alone stays
// the same frame after frame, and opening a dialog changes it until the dialog stands still.
#include <gtest/gtest.h>

#include <memory>

#include "match_harness.h"
#include "offscreen_canvas.h"
#include "platform/render/frame_renderer.h"
#include "ui/screens.h"
#include "ui/ui_base.h"
#include "ui/ui_manager.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;

TEST(StillScreens, AnIdleMainViewDoesNotChangeUntilSomethingOpens) {
  render::testing::OffscreenCanvas canvas(1920, 1080);
  ASSERT_TRUE(canvas.ok());
  MatchHarness match;
  match.StartServer();
  Peer& client = match.AddPeer("client");
  ScreensOptions options;
  options.assetsRoot = render::testing::AssetRoot();
  UIManager& screens = InstallScreens(*client.world, client.scene, options);
  render::FrameRenderer frames(canvas.renderer(), *canvas.textures, canvas.text.get());
  // One frame as the window runs it: a step, then the question whether to draw (and drawing if so).
  const auto changedFrames = [&](int n) {
    int changed = 0;
    for (int i = 0; i < n; ++i) {
      match.Step();
      client.In([&] {
        if (frames.PrepareScreens(*client.world, canvas.size())) ++changed;
        frames.Draw(*client.world, canvas.size());
      });
    }
    return changed;
  };
  EXPECT_EQ(changedFrames(1), 1) << "the first picture";
  ASSERT_NE(screens.currentView(), nullptr);
  EXPECT_EQ(changedFrames(120), 0) << "two seconds of an idle main view";

  client.In([&] { screens.OpenDialog("dialog_quit_battle", std::any{}); });
  const int opening = changedFrames(60);
  EXPECT_GT(opening, 3) << "the dialog's show animation";
  EXPECT_LT(opening, 60) << "a dialog that stands still needs no frames";
  EXPECT_EQ(changedFrames(60), 0);
}

}  // namespace
}  // namespace skiprock::ui
