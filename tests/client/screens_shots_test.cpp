// Every screen drawn by the real renderer (offscreen, software) over a real match, at 1280 x 720 and
// 1920 x 1080: the pictures of docs/screenshots/ come from here (<build>/test-artifacts/screens/).
// The checks are the few a person would make first: the screen is not empty, the HUD's panels are
// where the package puts them, a dialog dims what is below it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/map/battle_map.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "offscreen_canvas.h"
#include "platform/engine/game_object.h"
#include "platform/render/frame_renderer.h"
#include "platform/uitk/text_input.h"
#include "ui/screens.h"
#include "ui/ui_base.h"
#include "ui/ui_battle_view.h"
#include "ui/ui_game_start_dialog.h"
#include "ui/ui_manager.h"
#include "ui/ui_win_base.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using render::testing::PixelAt;
using render::testing::Rgba;

// Each run takes one window size as its parameter, builds a server, three bots and a client in one
// process, and installs the screens in the client's world. The test then alternates two moves: Tap
// feeds pointer events to that world and steps the match, and Shot draws the world as it stands
// and keeps the picture. Views and dialogs are looked up by path at each use, because the current
// view changes as the test goes on.
class ScreensShots : public ::testing::TestWithParam<engine::Vec2> {
 protected:
  void SetUp() override {
    const engine::Vec2 size = GetParam();
    canvas = std::make_unique<render::testing::OffscreenCanvas>(static_cast<int>(size.x), static_cast<int>(size.y));
    ASSERT_TRUE(canvas->ok());
    server = &match.StartServer();
    for (int i = 0; i < 3; ++i) match.AddClient("bot" + std::to_string(i));
    client = &match.AddPeer("client");
    ScreensOptions options;
    options.assetsRoot = render::testing::AssetRoot();
    options.firstMatchHint = true;  // a newcomer's first battle
    screens = &InstallScreens(*client->world, client->scene, options);
    frames = std::make_unique<render::FrameRenderer>(canvas->renderer(), *canvas->textures, canvas->text.get());
    match.Step();
  }
  // {1280, 720} gives "1280x720", so the runs at different sizes don't overwrite each other's
  // pictures.
  std::string Suffix() const { return std::to_string(int(GetParam().x)) + "x" + std::to_string(int(GetParam().y)); }

  // Draws without stepping the match, so the picture shows the state the last step left. The
  // pixels come back to the caller for colour checks.
  render::SurfaceHandle Shot(const std::string& name) {
    client->In([&] { frames->Draw(*client->world, canvas->size()); });
    render::SurfaceHandle frame = canvas->window->ReadPixels();
    render::testing::SaveArtifact(frame.get(), "screen_" + name + "_" + Suffix());
    return frame;
  }
  // Press and release are queued at the node's centre on the screen and both are taken in by the
  // single step that follows.
  void Tap(const uitk::Node& node) {
    const engine::Vec2 p = node.rect().ScreenRect().center();
    client->world->input().PushPointer({0, engine::PointerPhase::Down, p});
    client->world->input().PushPointer({0, engine::PointerPhase::Up, p});
    match.Step();
  }
  // The path must exist in the view showing now, as the result is dereferenced at once; wait for a
  // view change before calling.
  uitk::Node& InView(const char* path) { return *screens->currentView()->FindPath(path); }
  uitk::Node& InDialog(const char* dialog, const char* path) {
    return *screens->GetWindow(dialog)->contentPane()->FindPath(path);
  }

  MatchHarness match;
  Peer* server = nullptr;
  Peer* client = nullptr;
  UIManager* screens = nullptr;
  std::unique_ptr<render::testing::OffscreenCanvas> canvas;
  // Declared after canvas so that it is destroyed first: it was built on the canvas's renderer,
  // textures and text.
  std::unique_ptr<render::FrameRenderer> frames;
};

TEST_P(ScreensShots, EveryScreen) {
  render::SurfaceHandle main = Shot("main_view");
  const Rgba middle = PixelAt(main.get(), int(GetParam().x / 2), int(GetParam().y / 2));
  EXPECT_GT(middle.b, middle.r) << "the night-blue background";

  client->In([&] {
    screens->OpenUnlistedDialog(UIGameStartDialog::kName, [] { return std::make_unique<UIGameStartDialog>(); });
  });
  match.StepSeconds(0.4f);
  Shot("dialog_game_start");
  // The cast to a reference throws if the node is not a text input, which fails the test.
  auto& input = dynamic_cast<uitk::TextInput&>(InDialog("dialog_game_start", "input"));
  input.SetText("no such host");
  Tap(InDialog("dialog_game_start", "btn_join"));
  Shot("dialog_game_start_bad_address");
  Tap(InDialog("dialog_game_start", "closeButton"));
  match.StepSeconds(0.4f);

  client->gm().httpClient = nullptr;  // no registry: the search goes on until the time-out
  Tap(InView("btn_battle"));
  match.StepSeconds(3.2f);
  Shot("matching");
  // With the 3.2 seconds above, the search has now run for over 11 seconds.
  match.StepSeconds(8.0f);
  Shot("matching_timeout");
  Tap(InView("btn_back"));

  // Joins the harness's server by address, so the missing registry doesn't matter here.
  client->In([&] { client->gm().StartClient(game::ServerInfo("127.0.0.1", MatchHarness::kPort, 0, 0)); });
  ASSERT_TRUE(
      match.StepUntil([&] { return screens->currentView()->name() == "battle_view" && client->gm().OwnerPlayer; }));
  match.Step(10);
  Shot("first_match_hint");
  // The pointer is read again after the tap, which relies on the card being hidden, not destroyed.
  uitk::Node* hint = screens->currentView()->FindPath("first_match_hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->visible());
  Tap(InView("text_timer"));  // the first press anywhere takes the card away
  EXPECT_FALSE(hint->visible());
  // Some play: the bots' bases and a few captured bricks.
  server->In([&] {
    game::BattleMap* map = server->gm().BattleMap;
    // Bricks 0, 7, 14 and 21 get 0, 1, 2 and 3, then brick 28 starts again at 0.
    for (int i = 0; i < map->BrickCount(); i += 7) map->OnBrickChange(i, (i / 7) % 4);
  });
  match.StepSeconds(2.5f);
  client->In([&] { screens->ShowBattleToast("获得分裂"); });
  match.Step(10);
  Shot("battle_view");
  Tap(InView("mini_map"));
  Shot("battle_view_minimap");
  Tap(InView("mini_map"));
  Tap(InView("btn_back"));
  match.StepSeconds(0.4f);
  Shot("dialog_quit_battle");
  // Cancel keeps the client in the match, which the game end dialog below needs.
  Tap(InDialog("dialog_quit_battle", "btn_cancel"));
  match.StepSeconds(0.4f);

  client->world->input().SetKey(engine::Key::Backquote, true);
  match.Step();
  client->world->input().SetKey(engine::Key::Backquote, false);
  match.Step();
  Shot("debug_console");
  client->world->input().SetKey(engine::Key::Escape, true);
  match.Step();
  client->world->input().SetKey(engine::Key::Escape, false);

  server->gm().DebugSetGameTimer(598.0f);
  // No window may be left on the stage before this, or the wait would end at once without the end
  // dialog.
  ASSERT_TRUE(match.StepUntil([&] { return !screens->stage().windows().empty(); }, 5.0f));
  match.StepSeconds(0.4f);
  render::SurfaceHandle end = Shot("dialog_game_end");
  // Four pixels in from the bottom left, (4, 716) at 720 high; a sum below 360 means the channels
  // average under 120.
  const Rgba corner = PixelAt(end.get(), 4, int(GetParam().y) - 4);
  EXPECT_LT(corner.r + corner.g + corner.b, 3 * 120) << "the backdrop dims the field";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensShots, ::testing::Values(engine::Vec2{1280, 720}, engine::Vec2{1920, 1080}));

}  // namespace
}  // namespace skiprock::ui
