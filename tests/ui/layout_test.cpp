// The authored package at the window shapes players have: 16:9 at two sizes, 4:3, a wide phone.
// Every screen keeps its texts and controls inside the window, and no two controls overlap (a
// finger must know what it presses).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uitk/button.h"
#include "platform/uitk/popup_window.h"
#include "platform/uitk/text_input.h"
#include "screens_rig.h"
#include "ui/ui_base.h"
#include "ui/ui_game_start_dialog.h"
#include "ui/ui_win_base.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace ui::testing;

// One measured node. The path serves the failure messages, and control decides whether the node
// takes part in the overlap check.
struct Placed {
  std::string path;
  uitk::Rect rect;
  bool control;
};

/// Every displayed text and control under `node`, with its window rectangle.
void Collect(const uitk::Node& node, const std::string& path, std::vector<Placed>& out) {
  // A hidden node ends the walk for its whole subtree, so parts that appear later are checked only
  // if the test shows them first.
  if (!node.visible()) return;
  const bool control =
      dynamic_cast<const uitk::Button*>(&node) != nullptr || dynamic_cast<const uitk::TextInput*>(&node) != nullptr;
  const bool text = dynamic_cast<const uitk::TextField*>(&node) != nullptr;
  if (control || text) out.push_back({path, node.rect().ScreenRect(), control});
  // A control's own parts (a button's title) belong to it.
  if (control) return;
  for (const auto& child : node.children()) Collect(*child, path + "/" + child->name(), out);
}

// Edges may intrude by up to half a pixel, so touching neighbours and rounding do not count. With
// a ending at 100.4 and b starting at 100, the test 100 < 99.9 is false and they are apart.
bool Overlap(const uitk::Rect& a, const uitk::Rect& b) {
  return a.x < b.xMax() - 0.5f && b.x < a.xMax() - 0.5f && a.y < b.yMax() - 0.5f && b.y < a.yMax() - 0.5f;
}

void ExpectTidy(const uitk::Node& screen, engine::Vec2 window, const std::string& what) {
  std::vector<Placed> placed;
  Collect(screen, screen.name(), placed);
  // A screen with nothing collected would pass the loops below without checking anything, so it
  // fails here.
  ASSERT_FALSE(placed.empty()) << what;
  for (size_t i = 0; i < placed.size(); ++i) {
    const uitk::Rect& r = placed[i].rect;
    EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.xMax() <= window.x + 0.5f && r.yMax() <= window.y + 0.5f)
        << what << ": " << placed[i].path << " leaves the window (" << r.x << ", " << r.y << ", " << r.width << " x "
        << r.height << ")";
    // Starting at i + 1 compares each pair once and no node with itself. Texts are left out of
    // this check and may lie over one another or over a control; they only have to stay inside the
    // window.
    for (size_t j = i + 1; j < placed.size(); ++j) {
      if (placed[i].control && placed[j].control) {
        EXPECT_FALSE(Overlap(r, placed[j].rect)) << what << ": " << placed[i].path << " overlaps " << placed[j].path;
      }
    }
  }
}

// Each test runs once per window size. The size is set before the step, so the first frame is
// already laid out for it.
class Layout : public ::testing::TestWithParam<engine::Vec2> {
 protected:
  void SetUp() override {
    peer = &match.AddPeer("client");
    screens = &AddScreens(*peer);
    screens->stage().SetWindowSize(GetParam());
    match.Step();
  }
  std::string Shape() const { return std::to_string(int(GetParam().x)) + "x" + std::to_string(int(GetParam().y)); }
  MatchHarness match{1, game::testing::SmallField(3, 3)};
  Peer* peer = nullptr;
  UIManager* screens = nullptr;
};

TEST_P(Layout, EveryViewKeepsItsTextsAndControlsOnScreenAndApart) {
  for (const char* name : {"main_view", "matching", "battle_view"}) {
    peer->In([&] { screens->OpenView(name); });
    match.Step();
    ExpectTidy(*screens->currentView(), GetParam(), std::string(name) + " at " + Shape());
  }
  // The matching view once its back button shows, and the battle view's enlarged mini-map.
  peer->In([&] { screens->OpenView("matching"); });
  // The view shows this button itself after the matching time-out. Here it is forced and measured
  // at once, with no frame between in which the view could update.
  screens->currentView()->FindPath("btn_back")->SetVisible(true);
  ExpectTidy(*screens->currentView(), GetParam(), "matching with its back button at " + Shape());
  peer->In([&] { screens->OpenView("battle_view"); });
  // The click steps the match itself, so the map is already enlarged when the next line measures
  // it.
  Click(match, *peer, *screens->currentView()->FindPath("mini_map"));
  ExpectTidy(*screens->currentView(), GetParam(), "battle_view zoomed at " + Shape());
}

TEST_P(Layout, EveryDialogKeepsItsTextsAndControlsOnScreenAndApart) {
  // The three dialogs are open together but measured one by one from their own content panes, so
  // controls of different dialogs are not compared. The last one is opened with a factory and
  // afterwards found by name like the others.
  peer->In([&] {
    screens->OpenDialog("dialog_game_end", 10);
    screens->OpenDialog("dialog_quit_battle", std::any{});
    screens->OpenUnlistedDialog(UIGameStartDialog::kName, [] { return std::make_unique<UIGameStartDialog>(); });
  });
  // Opening animations change a window's place or size; half a second lets them end so that final
  // rectangles are measured.
  match.StepSeconds(0.5f);
  for (const char* name : {"dialog_game_end", "dialog_quit_battle", "dialog_game_start"}) {
    UIWinBase* dialog = screens->GetWindow(name);
    ASSERT_NE(dialog, nullptr) << name;
    ExpectTidy(*dialog->contentPane(), GetParam(), std::string(name) + " at " + Shape());
  }
}

// A view or dialog added to the lists above has to fit all five sizes, from 4:3 at 1024 x 768 to
// 20:9 at 2400 x 1080.
INSTANTIATE_TEST_SUITE_P(WindowShapes, Layout,
                         ::testing::Values(engine::Vec2{1280, 720}, engine::Vec2{1920, 1080}, engine::Vec2{1024, 768},
                                           engine::Vec2{2400, 1080}, engine::Vec2{2340, 1080}));

}  // namespace
}  // namespace skiprock::ui
