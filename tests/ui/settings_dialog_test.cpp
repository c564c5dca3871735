// The 设置 dialog, headless, by pointer events and keys: what each control changes, what is handed
// to whoever installed the screens, the name's rule, and the ways out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uitk/progress_bar.h"
#include "platform/uitk/text_field.h"
#include "platform/uitk/text_input.h"
#include "screens_rig.h"
#include "ui/screens.h"
#include "ui/settings_binding.h"
#include "ui/ui_settings_dialog.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace ui::testing;

// Opens the settings dialog from the main view before each test, with known starting values (Ada,
// volume 50). Tests check two outputs: `changes`, which records every callback in order, and
// Kept(), which reads the settings held by the world's binding.
class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    client = &match.AddPeer("client");
    ScreensOptions options;
    options.assetsRoot = SKIPROCK_ASSETS_DIR;
    options.settings.name = "Ada";
    options.settings.volume = 50;
    options.onSettingsChanged = [this](const PlayerSettings& s) { changes.push_back(s); };
    screens = &InstallScreens(*client->world, client->scene, options);
    ASSERT_EQ(screens->packageError(), "");
    screens->stage().SetWindowSize({1280, 720});
    match.Step();
    Click(match, *client, InView(*screens, "btn_settings"));
    // Without this wait the checks would run while the dialog is still being shown; 0.4 s is also
    // what the tests allow for it to close.
    match.StepSeconds(0.4f);  // the show animation
    ASSERT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_settings"});
  }
  uitk::Node& In(const char* path) { return InDialog(*screens, "dialog_settings", path); }
  std::string Text(const char* path) { return dynamic_cast<uitk::TextField&>(In(path)).text(); }
  uitk::TextInput& Name() { return dynamic_cast<uitk::TextInput&>(In("input_name")); }
  // Replaces the whole name and leaves it uncommitted: no Return is sent, so the caller decides
  // how the edit ends.
  void TypeName(const std::string& text) {
    Click(match, *client, Name());
    // The count is taken once, before the first deletion shortens the text. Where size() counts
    // UTF-8 bytes, a five-character Chinese name gives 15 presses, and the ten left over land on
    // an empty field.
    for (size_t i = Name().text().size(); i > 0; --i) PressKey(match, *client, engine::Key::Backspace);
    client->world->input().AppendText(text);
    match.Step();
  }
  const PlayerSettings& Kept() { return SettingsBinding::Of(*client->world)->current(); }

  MatchHarness match;
  Peer* client = nullptr;
  UIManager* screens = nullptr;
  std::vector<PlayerSettings> changes;
};

TEST_F(SettingsDialog, ShowsWhatItStartsFromAndEachButtonChangesOneThingAtOnce) {
  EXPECT_EQ(Name().text(), "Ada");
  EXPECT_EQ(Text("text_volume"), "50%");
  EXPECT_FLOAT_EQ(dynamic_cast<uitk::ProgressBar&>(In("volume")).value(), 50.0f);

  Click(match, *client, In("btn_volume_up"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.back().volume, 60);
  EXPECT_EQ(Text("text_volume"), "60%");
  // From 60, six presses reach 0 and two more change nothing. With the earlier press up that makes
  // 1 + 6 = 7 recorded changes.
  for (int i = 0; i < 8; ++i) Click(match, *client, In("btn_volume_down"));
  EXPECT_EQ(changes.back().volume, 0) << "never below nothing";
  EXPECT_EQ(changes.size(), 7u) << "a press that changes nothing hands nothing on";
  // Ten presses go from 0 to 100; the last two push against the upper limit.
  for (int i = 0; i < 12; ++i) Click(match, *client, In("btn_volume_up"));
  EXPECT_EQ(changes.back().volume, 100) << "never above full";

  Click(match, *client, In("btn_mute"));
  EXPECT_TRUE(changes.back().muted);
  EXPECT_EQ(Text("text_volume"), "已静音");
  Click(match, *client, In("btn_mute"));
  EXPECT_FALSE(changes.back().muted);

  Click(match, *client, In("btn_detail_low"));
  EXPECT_EQ(changes.back().fieldDetail, FieldDetail::Low);
  Click(match, *client, In("btn_detail_medium"));
  EXPECT_EQ(changes.back().fieldDetail, FieldDetail::Medium);

  const uitk::TextField* counter = SettingsBinding::Of(*client->world)->frameCounter();
  ASSERT_NE(counter, nullptr);
  EXPECT_FALSE(counter->visible());
  Click(match, *client, In("btn_frames_on"));
  EXPECT_TRUE(changes.back().frameCounter);
  EXPECT_TRUE(counter->rect().VisibleInHierarchy()) << "the counter shows at once";
  // The rate is passed in directly, so the expected text does not depend on how fast the test
  // runs. No frame is stepped before the check, so the label has to change within the call.
  SettingsBinding::Of(*client->world)->ReportFrameRate(58);
  EXPECT_EQ(counter->text(), "58 帧/秒");
  Click(match, *client, In("btn_frames_off"));
  EXPECT_FALSE(counter->visible());
  EXPECT_EQ(changes.back().name, "Ada") << "the name untouched by the other controls";
}

TEST_F(SettingsDialog, TheNameFollowsTheRuleOfDashDashNameAndIsTakenOnReturn) {
  struct Case {
    std::string typed;
    std::string kept;     // after Return
    std::string message;  // part of the line under the field
  };
  // The rows depend on their order, because the dialog stays open and each starts from the name
  // the last one left. The 13-letter row is refused, so it expects the name kept by the row above;
  // the 12-letter row sits exactly on the limit.
  const std::vector<Case> cases = {
      {"  Bo  ", "Bo", UISettingsDialog::kNameHint},
      {"小明的名字", "小明的名字", UISettingsDialog::kNameHint},
      {"abcdefghijklm", "小明的名字", "the name is longer than 12 characters"},
      {"", "", UISettingsDialog::kNameHint},  // empty: 玩家N
      {"abcdefghijkl", "abcdefghijkl", UISettingsDialog::kNameHint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TypeName(c.typed);
    // Checked before Return, so the message has to follow the typing and not the commit.
    EXPECT_NE(Text("message").find(c.message), std::string::npos) << Text("message");
    PressKey(match, *client, engine::Key::Return);
    EXPECT_EQ(Kept().name, c.kept);
  }
}

TEST_F(SettingsDialog, EscapeTheCloseButtonAndDoneLeaveItTakingAUsableName) {
  TypeName("Cy");
  // No Return was pressed, so Escape itself has to commit the pending name as it closes the
  // dialog.
  PressKey(match, *client, engine::Key::Escape);
  match.StepSeconds(0.4f);
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  EXPECT_EQ(Kept().name, "Cy");

  // Both ways out try a name over the limit. Because it is refused, "Cy" is still kept when the
  // second pass reopens the dialog.
  for (const char* way : {"closeButton", "btn_done"}) {
    SCOPED_TRACE(way);
    Click(match, *client, InView(*screens, "btn_settings"));
    match.StepSeconds(0.4f);
    EXPECT_EQ(Name().text(), "Cy") << "it opens on what is kept";
    TypeName("a name far too long");
    Click(match, *client, In(way));
    match.StepSeconds(0.4f);
    EXPECT_TRUE(ShownDialogs(*screens).empty());
    EXPECT_EQ(Kept().name, "Cy") << "a name that breaks the rule is not taken";
  }
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
}

}  // namespace
}  // namespace skiprock::ui
