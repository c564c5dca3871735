/*
 * Lets a test operate the installed screens from outside, through queued input and lookups by
 * path. AddScreens comes first, because the UIManager it returns is what the lookups take. Click,
 * PressKey and TapKey write to the peer's world input and then step the whole match, so the result
 * of that input can be read once they return. The lookups and the two name lists advance no time,
 * so a caller waiting for an animation has to step the match itself.
 */
#include "screens_rig.h"

#include <gtest/gtest.h>

#include "platform/engine/game_object.h"
#include "platform/uitk/popup_window.h"
#include "platform/uitk/text_field.h"
#include "ui/screens.h"
#include "ui/ui_base.h"
#include "ui/ui_win_base.h"

namespace skiprock::ui::testing {

using game::testing::MatchHarness;
using game::testing::Peer;

UIManager& AddScreens(Peer& peer) {
  ScreensOptions options;
  options.assetsRoot = SKIPROCK_ASSETS_DIR;
  UIManager* screens = &InstallScreens(*peer.world, peer.scene, options);
  EXPECT_EQ(screens->packageError(), "");
  screens->stage().SetWindowSize({1280, 720});
  return *screens;
}

// A node that is not visible fails the test but is still clicked, since EXPECT_TRUE does not
// return.
void Click(MatchHarness& match, Peer& peer, const uitk::Node& node) {
  EXPECT_TRUE(node.rect().VisibleInHierarchy()) << node.name() << " is not on screen";
  const engine::Vec2 middle = node.rect().ScreenRect().center();
  peer.world->input().PushPointer({0, engine::PointerPhase::Down, middle});
  peer.world->input().PushPointer({0, engine::PointerPhase::Up, middle});
  match.Step();
}

// Down and up each get a frame of their own, so repeated presses of one key stay separate.
void PressKey(MatchHarness& match, Peer& peer, engine::Key key) {
  peer.world->input().SetKey(key, true);
  match.Step();
  peer.world->input().SetKey(key, false);
  match.Step();
}

void TapKey(MatchHarness& match, Peer& peer, engine::Key key, int times) {
  for (int i = 0; i < times; ++i) {
    peer.world->input().SetKey(key, true);
    peer.world->input().SetKey(key, false);
  }
  match.Step();
}

uitk::Node& InView(UIManager& screens, std::string_view path) {
  // Stands in after a failed lookup, so the test records the failure and carries on instead of
  // dereferencing null.
  static uitk::Node missing("missing");
  UIBase* view = screens.currentView();
  uitk::Node* node = view ? view->FindPath(path) : nullptr;
  EXPECT_NE(node, nullptr) << "no " << path << " in the current view";
  return node ? *node : missing;
}

uitk::Node& InDialog(UIManager& screens, std::string_view dialog, std::string_view path) {
  static uitk::Node missing("missing");
  UIWinBase* window = screens.GetWindow(dialog);
  uitk::Node* node = window && window->contentPane() ? window->contentPane()->FindPath(path) : nullptr;
  EXPECT_NE(node, nullptr) << "no " << path << " in " << dialog;
  return node ? *node : missing;
}

std::string ViewText(UIManager& screens, std::string_view path) {
  auto* text = dynamic_cast<uitk::TextField*>(&InView(screens, path));
  return text ? text->text() : "(not a text field)";
}

std::vector<std::string> VisibleViews(UIManager& screens) {
  std::vector<std::string> names;
  for (const auto& child : screens.stage().root().children()) {
    if (child->visible()) names.push_back(child->name());
  }
  return names;
}

std::vector<std::string> ShownDialogs(UIManager& screens) {
  std::vector<std::string> names;
  for (const uitk::PopupWindow* window : screens.stage().windows()) {
    if (!window->isHiding()) names.push_back(window->name());
  }
  return names;
}

}  // namespace skiprock::ui::testing
