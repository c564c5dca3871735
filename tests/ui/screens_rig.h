#pragma once
// The real screens on a peer of an in-process match, driven like a person drives them: pointer
// events into the world's input state, one frame at a time.
#include <string_view>

#include "match_harness.h"
#include "platform/uitk/node.h"
#include "ui/ui_manager.h"

namespace skiprock::ui::testing {

/// Puts the real screens (package from the project's assets, the touch sticks under the battle
/// view) into a peer's world; the window is 1280 x 720, so every click goes through the content scale.
UIManager& AddScreens(game::testing::Peer& peer);

/// A mouse press and release on the middle of `node`, then one frame of the whole match.
void Click(game::testing::MatchHarness& match, game::testing::Peer& peer, const uitk::Node& node);
void PressKey(game::testing::MatchHarness& match, game::testing::Peer& peer, engine::Key key);
/// `key` goes down and up `times` times before one frame of the whole match (taps shorter than a frame).
void TapKey(game::testing::MatchHarness& match, game::testing::Peer& peer, engine::Key key, int times = 1);

/// The element at `path` under the current view; fails the test when there is none.
uitk::Node& InView(UIManager& screens, std::string_view path);
/// The element at `path` in the content pane of a dialog.
uitk::Node& InDialog(UIManager& screens, std::string_view dialog, std::string_view path);
/// The text of a text field at `path` under the current view.
std::string ViewText(UIManager& screens, std::string_view path);

/// Names of the views that are visible (exactly one while a view is open).
std::vector<std::string> VisibleViews(UIManager& screens);
/// Names of the dialogs on screen and not hiding.
std::vector<std::string> ShownDialogs(UIManager& screens);

}  // namespace skiprock::ui::testing
