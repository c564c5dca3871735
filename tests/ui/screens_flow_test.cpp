// The whole way through the screens, headless, by pointer events: main view, matching, battle, the
// end dialog, back; the matching time-out; the quit dialog; the host-or-join dialog; Escape.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "platform/engine/game_object.h"
#include "platform/http/http_client.h"
#include "platform/uitk/button.h"
#include "platform/uitk/text_field.h"
#include "platform/uitk/text_input.h"
#include "screens_rig.h"
#include "ui/debug_console.h"
#include "ui/screens.h"
#include "ui/ui_base.h"
#include "ui/ui_win_base.h"

namespace skiprock::ui {
namespace {

using game::GameStatus;
using game::testing::MatchHarness;
using game::testing::Peer;
using namespace ui::testing;

// A matchmaking service played by the test. Requests stay open until Offer answers the oldest one,
// so a test decides in which frame the search finds a server, or lets it time out by not
// answering.
class ScriptedRegistry : public http::HttpClient {
 public:
  // The caller and the queue share the same request object, which is how a later Complete in Offer
  // reaches the code that is waiting for it.
  std::shared_ptr<http::HttpRequest> StartGet(const std::string& url) override {
    urls.push_back(url);
    pending.push_back(std::make_shared<http::HttpRequest>());
    return pending.back();
  }
  http::HttpResult Get(const std::string&) override { return {}; }
  // Needs at least one open request, since front() on an empty queue is undefined. The numbers
  // travel as JSON strings: port 7777 is sent as "port":"7777".
  void Offer(int port) {
    http::HttpResult result;
    result.outcome = http::HttpOutcome::Success;
    result.status = 200;
    result.body = R"({"ip":"127.0.0.1","port":")" + std::to_string(port) + R"(","playerCount":"0","gameTimer":"0"})";
    pending.front()->Complete(std::move(result));
    pending.pop_front();
  }
  std::vector<std::string> urls;
  std::deque<std::shared_ptr<http::HttpRequest>> pending;
};

// Fixture with a running server and a client that stands at the main view, not yet connected.
// Matchmaking goes through registry, while InBattle below connects directly.
class ScreensFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    server = &match.StartServer();
    client = &match.AddPeer("client");
    // Set before the screens exist and before the first step, so no search can use another client.
    client->gm().httpClient = registry;
    screens = &AddScreens(*client);
    match.Step();
  }
  // The null check matters: after an unknown view name there is no current view at all.
  bool StepUntilView(const char* name, float seconds = 10.0f) {
    return match.StepUntil([&] { return screens->currentView() && screens->currentView()->name() == name; }, seconds);
  }
  // Used before clicking or reading inside a dialog, so that its window has reached its final
  // place and size.
  void Settle() { match.StepSeconds(0.4f); }  // window animations end

  MatchHarness match;
  Peer* server = nullptr;
  Peer* client = nullptr;
  UIManager* screens = nullptr;
  std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
};

TEST_F(ScreensFlow, TheFirstFrameShowsTheMainViewAndNothingElse) {
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  // The console exists from the start and is merely hidden; the Backquote key shows it later.
  ASSERT_NE(screens->console(), nullptr);
  EXPECT_FALSE(screens->console()->visible());
}

TEST_F(ScreensFlow, MatchmakingIntoABattleToTheEndDialogAndBack) {
  Click(match, *client, InView(*screens, "btn_battle"));
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"matching"});
  EXPECT_EQ(client->gm().GameStatus, GameStatus::Matching);
  ASSERT_EQ(registry->urls.size(), 1u);

  match.StepSeconds(3.5f);
  // Seconds of waiting are cut off, not rounded: 3.5 s reads 3s. The request is still unanswered,
  // so the view stays in its searching state.
  EXPECT_EQ(ViewText(*screens, "desc"), "匹配进行中\n3s");
  EXPECT_FALSE(InView(*screens, "btn_back").visible());

  // Answers the first request with the harness server's port. From here the client connects by
  // itself and the battle view follows, without another click.
  registry->Offer(MatchHarness::kPort);
  ASSERT_TRUE(StepUntilView("battle_view"));
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"battle_view"});
  match.Step(3);
  EXPECT_EQ(ViewText(*screens, "text_timer"), "剩余时间: 600");
  EXPECT_EQ(ViewText(*screens, "n8"), "0/30");

  // The server's clock runs out; the client ends its match and shows its rank.
  server->gm().DebugSetGameTimer(598.0f);
  // Only the server's clock was moved. From 598 the match has two seconds left of its 600, so the
  // dialog must come within the five allowed, and the client must learn of the end from the
  // server.
  ASSERT_TRUE(match.StepUntil([&] { return !ShownDialogs(*screens).empty(); }, 5.0f));
  EXPECT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_game_end"});
  EXPECT_FALSE(client->net->IsListening());
  Settle();
  // The client is the only player, which makes it first.
  EXPECT_EQ(dynamic_cast<uitk::TextField&>(InDialog(*screens, "dialog_game_end", "text_desc")).text(),
            "恭喜获得第1名！");

  // Going back also clears the match: the status returns to None and the map pointer to null, so a
  // new search starts from nothing.
  Click(match, *client, InDialog(*screens, "dialog_game_end", "btn_back"));
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
  EXPECT_EQ(client->gm().GameStatus, GameStatus::None);
  EXPECT_EQ(client->gm().BattleMap, nullptr);
}

TEST_F(ScreensFlow, MatchingTimesOutOnlyAboveTenSecondsAndItsBackButtonReturns) {
  Click(match, *client, InView(*screens, "btn_battle"));
  const float timeOut = static_cast<float>(game::GameConfig::MatchingTimeOut);
  // Frame by frame up to the time-out: the count and a hidden button, never the time-out text.
  while (client->gm().MatchTimer() + MatchHarness::kFrame <= timeOut) {
    match.Step();
    ASSERT_EQ(ViewText(*screens, "desc").rfind("匹配进行中\n", 0), 0u) << client->gm().MatchTimer();
    ASSERT_FALSE(InView(*screens, "btn_back").visible());
  }
  // The timer now stands just below ten seconds, and the cut-off count reads 9.
  EXPECT_EQ(ViewText(*screens, "desc"), "匹配进行中\n9s");
  match.StepUntil([&] { return client->gm().MatchTimer() > timeOut; });
  // The timer has passed the limit, but the view may have drawn before that within the same frame.
  // One more step lets it catch up.
  match.Step();
  EXPECT_EQ(ViewText(*screens, "desc"), "匹配超时！");
  ASSERT_TRUE(InView(*screens, "btn_back").visible());

  Click(match, *client, InView(*screens, "btn_back"));
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
  EXPECT_EQ(client->gm().GameStatus, GameStatus::None);
  // Leaving must also stop the polling, or a late answer could pull the player out of the main
  // view into a battle.
  EXPECT_FALSE(client->gm().IsPolling());

  // A new search starts the count again with the button hidden.
  Click(match, *client, InView(*screens, "btn_battle"));
  EXPECT_EQ(ViewText(*screens, "desc"), "匹配进行中\n0s");
  EXPECT_FALSE(InView(*screens, "btn_back").visible());
}

// The same fixture, moved on into a running battle. It connects straight to the harness server, so
// registry receives no request on the way.
class InBattle : public ScreensFlow {
 protected:
  void SetUp() override {
    ScreensFlow::SetUp();
    client->In([&] { client->gm().StartClient(game::ServerInfo("127.0.0.1", MatchHarness::kPort, 0, 0)); });
    ASSERT_TRUE(StepUntilView("battle_view"));
  }
};

TEST_F(InBattle, QuitDialogCancelKeepsTheMatchAndConfirmShutsTheNetworkDownBeforeTheReset) {
  // The back button lies over the movement stick's area, which is below every HUD element.
  EXPECT_EQ(InView(*screens, "sticks/move_area").name(), "move_area");
  // The first child lies below its siblings. If the stick area came later, it would take the
  // presses meant for the back button and the other HUD elements.
  EXPECT_EQ(screens->currentView()->children().front()->name(), "sticks");
  Click(match, *client, InView(*screens, "btn_back"));
  EXPECT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_quit_battle"});
  Settle();
  EXPECT_EQ(dynamic_cast<uitk::TextField&>(InDialog(*screens, "dialog_quit_battle", "desc")).text(),
            "确认退出游戏，并回到主界面？");
  Click(match, *client, InDialog(*screens, "dialog_quit_battle", "btn_cancel"));
  Settle();
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  // Cancel must leave both halves alone, the connection and the game status.
  EXPECT_TRUE(client->net->IsListening());
  EXPECT_EQ(client->gm().GameStatus, GameStatus::Playing);

  Click(match, *client, InView(*screens, "btn_back"));
  Settle();
  // Records the game status at the moment the disconnect is reported. A single Playing entry
  // proves two things: the network went down before the reset, which would have left None, and it
  // went down once.
  std::vector<GameStatus> statusAtShutdown;
  client->net->OnClientDisconnected.Subscribe(
      [&](net::ClientId) { statusAtShutdown.push_back(client->gm().GameStatus); });
  Click(match, *client, InDialog(*screens, "dialog_quit_battle", "btn_confirm"));
  EXPECT_EQ(statusAtShutdown, std::vector<GameStatus>{GameStatus::Playing});
  EXPECT_FALSE(client->net->IsListening());
  EXPECT_EQ(client->gm().GameStatus, GameStatus::None);
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
  EXPECT_FALSE(client->scene.uiPlayer->activeSelf());
}

TEST_F(InBattle, EscapeDoesWhatTheBackButtonOfTheCurrentScreenDoes) {
  // Escape acts on the topmost thing: first an open console, then a dialog, then the view. In a
  // battle with nothing open that is the view's back button, which asks before leaving.
  PressKey(match, *client, engine::Key::Escape);
  EXPECT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_quit_battle"});
  PressKey(match, *client, engine::Key::Escape);  // the dialog's cancel
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  EXPECT_TRUE(client->net->IsListening());

  PressKey(match, *client, engine::Key::Backquote);
  EXPECT_TRUE(screens->console()->visible());
  EXPECT_NE(screens->console()->shownText().find("--------------- Game Start"), std::string::npos);
  PressKey(match, *client, engine::Key::Escape);  // closes the console first
  EXPECT_FALSE(screens->console()->visible());
  // The Escape that closed the console must not reach the view as well, where it would have opened
  // the quit dialog.
  EXPECT_TRUE(ShownDialogs(*screens).empty());
}

// A tap puts key down and key up into the same frame. Code that looks only at whether a key is
// held at the end of a frame would miss it.
TEST_F(InBattle, KeyTapsShorterThanAFrameAllCount) {
  struct Case {
    const char* what;
    engine::Key key;
    int taps;
    std::function<bool()> seen;
  };
  const engine::Vec3 start = client->gm().OwnerPlayer->gameObject().position();
  // The cases run in order and build on the state the previous one leaves: the first opens the
  // dialog that the second closes. In the third, two taps in one frame must cancel out; if they
  // counted as one, the dialog would remain open.
  const std::vector<Case> cases = {
      {"Escape opens the quit dialog", engine::Key::Escape, 1,
       [&] { return ShownDialogs(*screens) == std::vector<std::string>{"dialog_quit_battle"}; }},
      {"Escape again closes it", engine::Key::Escape, 1, [&] { return ShownDialogs(*screens).empty(); }},
      {"two taps in one frame open and close it", engine::Key::Escape, 2,
       [&] { return ShownDialogs(*screens).empty(); }},
      {"the console key opens the console", engine::Key::Backquote, 1, [&] { return screens->console()->visible(); }},
      {"Escape closes the console", engine::Key::Escape, 1, [&] { return !screens->console()->visible(); }},
      {"D moves the base for a frame", engine::Key::D, 1,
       [&] { return client->gm().OwnerPlayer->gameObject().position().x > start.x; }},
  };
  for (const Case& c : cases) {
    TapKey(match, *client, c.key, c.taps);
    EXPECT_TRUE(c.seen()) << c.what;
    // Lets window animations end, so the next key meets a settled screen.
    Settle();
  }
  EXPECT_TRUE(client->net->IsListening());
}

TEST_F(InBattle, PushingAgainstTheBorderShowsTheRefusedMoveSignNowAndThen) {
  // Counts the signs still alive among the world's roots, skipping those already destroyed but
  // still listed. Each comparison adds 0 or 1.
  const auto signs = [&] {
    int n = 0;
    for (engine::GameObject* root : client->world->roots())
      n += root->name() == "RefusedMoveSign" && !root->IsDestroyed();
    return n;
  };
  EXPECT_EQ(signs(), 0);
  // SetKey holds the key down until it is released below, so the push lasts through the whole
  // loop.
  client->world->input().SetKey(engine::Key::D, true);
  int shown = 0;
  bool before = false;
  for (int frame = 0; frame < 150; ++frame) {  // 2.5 s of pushing right
    match.Step();
    const bool now = signs() > 0;
    EXPECT_LE(signs(), 1);
    // Counts appearances and not frames: the number rises only when a sign is visible after a
    // frame without one.
    shown += now && !before;
    before = now;
  }
  client->world->input().SetKey(engine::Key::D, false);
  EXPECT_GE(shown, 2) << "the base stops at its border and says so";
  // 2.5 s hold four full intervals of 0.6 s, so with the first sign at the very start five is the
  // most that can appear. The way to the border takes some of that time.
  EXPECT_LE(shown, 5) << "at most every 0.6 s";
  match.StepSeconds(0.5f);
  EXPECT_EQ(signs(), 0) << "it goes once the push ends";
}

// Builds its own match without the fixture, because the hint is switched on in the options and
// these have to be complete before InstallScreens is called.
TEST(FirstMatchHint, CoversTheFirstBattleAndGoesAtTheFirstPressWhichStillActs) {
  MatchHarness match;
  match.StartServer();
  Peer& client = match.AddPeer("client");
  int seen = 0;
  ScreensOptions options;
  options.assetsRoot = SKIPROCK_ASSETS_DIR;
  options.firstMatchHint = true;
  options.onHintSeen = [&] { ++seen; };
  UIManager& screens = InstallScreens(*client.world, client.scene, options);
  // The screens are installed directly here, so the test sets the window size itself.
  screens.stage().SetWindowSize({1280, 720});
  match.Step();
  client.In([&] { client.gm().StartClient(game::ServerInfo("127.0.0.1", MatchHarness::kPort, 0, 0)); });
  ASSERT_TRUE(match.StepUntil([&] { return screens.currentView() && screens.currentView()->name() == "battle_view"; }));
  uitk::Node* hint = screens.currentView()->FindPath("first_match_hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->visible());
  EXPECT_EQ(dynamic_cast<uitk::TextField&>(*hint->FindPath("card/move")).text(),
            "移动基地：拖动左下的摇杆，或按 W A S D");
  match.Step(30);
  // Half a second without input must not close the card; a press does.
  EXPECT_TRUE(hint->visible()) << "it waits for the player";
  // The first press goes through to the back button below the card, and takes the card away.
  Click(match, client, InView(screens, "btn_back"));
  EXPECT_FALSE(hint->visible());
  EXPECT_EQ(seen, 1);
  // The same click closed the card and opened the quit dialog, so the hint does not swallow it.
  EXPECT_EQ(ShownDialogs(screens), std::vector<std::string>{"dialog_quit_battle"});
  // Closes the dialog so that the back button can be pressed a second time, which must not report
  // the hint again.
  TapKey(match, client, engine::Key::Escape);
  Click(match, client, InView(screens, "btn_back"));
  EXPECT_EQ(seen, 1) << "once";
}

TEST_F(ScreensFlow, EscapeCancelsMatchmakingBeforeTheTimeOut) {
  Click(match, *client, InView(*screens, "btn_battle"));
  match.StepSeconds(2.0f);
  ASSERT_EQ(VisibleViews(*screens), std::vector<std::string>{"matching"});
  // The view's back button is still hidden at two seconds, yet Escape already leads back and ends
  // the search as the button would.
  TapKey(match, *client, engine::Key::Escape);
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
  EXPECT_EQ(client->gm().GameStatus, GameStatus::None);
  EXPECT_FALSE(client->gm().IsPolling());
}

TEST_F(InBattle, TheEndDialogShowsTheNewRankEachTimeItOpens) {
  client->In([&] { screens->OpenDialog("dialog_game_end", 3); });
  // Kept to show that the second opening reuses this window. A reused window must take over the
  // new rank, text and picture alike, and not keep those of rank 3.
  UIWinBase* first = screens->GetWindow("dialog_game_end");
  EXPECT_EQ(dynamic_cast<uitk::TextField&>(InDialog(*screens, "dialog_game_end", "text_desc")).text(),
            "恭喜获得第3名！");
  EXPECT_EQ(InDialog(*screens, "dialog_game_end", "trophy").look.image, "textures/ui/trophy") << "the first three";
  client->In([&] { screens->OpenDialog("dialog_game_end", 7); });
  EXPECT_EQ(screens->GetWindow("dialog_game_end"), first);
  EXPECT_EQ(dynamic_cast<uitk::TextField&>(InDialog(*screens, "dialog_game_end", "text_desc")).text(),
            "恭喜获得第7名！");
  EXPECT_EQ(InDialog(*screens, "dialog_game_end", "trophy").look.image, "textures/ui/badge") << "below them";
  // Its back button does not shut the network down (the match end has done that).
  Settle();
  Click(match, *client, InDialog(*screens, "dialog_game_end", "btn_back"));
  // The match was not ended here, so the connection is still up and proves that this button leaves
  // it alone. The quit dialog's confirm button, by contrast, does shut it down.
  EXPECT_TRUE(client->net->IsListening());
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
}

TEST_F(ScreensFlow, TheHostOrJoinDialogJoinsTheTypedAddressAndSaysWhatIsWrongWithABadOne) {
  Click(match, *client, InView(*screens, "btn_direct"));
  ASSERT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_game_start"});
  Settle();
  // Both references point into the open dialog and are used again after the refused address, which
  // works because that attempt leaves the dialog open.
  auto& input = dynamic_cast<uitk::TextInput&>(InDialog(*screens, "dialog_game_start", "input"));
  auto& message = dynamic_cast<uitk::TextField&>(InDialog(*screens, "dialog_game_start", "message"));
  EXPECT_EQ(input.text(), "127.0.0.1");
  EXPECT_EQ(message.text(), "开设主机将在端口 7777 上等待其他玩家加入");

  // Typing and deleting inside one frame keep their order.
  Click(match, *client, input);
  client->world->input().AppendText("ab");
  client->world->input().SetKey(engine::Key::Backspace, true);
  client->world->input().SetKey(engine::Key::Backspace, false);
  client->world->input().AppendText("c");
  match.Step();
  // "ab", one Backspace and "c" taken in order give "ac". If the text were added first and the key
  // handled afterwards, the result would be "ab".
  EXPECT_EQ(input.text(), "127.0.0.1ac");
  TapKey(match, *client, engine::Key::Backspace, 2);
  EXPECT_EQ(input.text(), "127.0.0.1");

  // Clear the field by keyboard and type a bad address.
  for (int i = 0; i < 9; ++i) PressKey(match, *client, engine::Key::Backspace);
  client->world->input().AppendText("no such:host:1");
  match.Step();
  Click(match, *client, InDialog(*screens, "dialog_game_start", "btn_join"));
  // An address that cannot be parsed must not start a connection. The dialog stays open with the
  // message, so the player can correct the text.
  EXPECT_FALSE(client->net->IsListening());
  EXPECT_EQ(message.text(), "地址格式不对，请输入 主机:端口，例如 127.0.0.1:7777");
  EXPECT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_game_start"});

  // The join button was pressed last, so the field is clicked again before typing. The 14 presses
  // below match the length of "no such:host:1".
  Click(match, *client, input);
  for (int i = 0; i < 14; ++i) PressKey(match, *client, engine::Key::Backspace);
  client->world->input().AppendText("localhost:" + std::to_string(MatchHarness::kPort));
  match.Step();
  Click(match, *client, InDialog(*screens, "dialog_game_start", "btn_join"));
  // The port is split off and the host name is passed on as typed, without being turned into a
  // number.
  EXPECT_EQ(client->net->settings().connectAddress, "localhost");
  EXPECT_TRUE(client->net->IsListening());
  // No extra step is needed: joining shows the battle view and closes the dialog during the click
  // itself.
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"battle_view"});
  EXPECT_TRUE(ShownDialogs(*screens).empty());
}

TEST(ScreensStart, AMatchStartedBeforeTheFirstFrameKeepsItsBattleView) {
  MatchHarness match(1, game::testing::SmallField(4, 4));
  Peer& host = match.AddPeer("host");
  UIManager& screens = AddScreens(host);
  // The match begins before the screens have had a frame. Opening the main view in that first
  // frame must not cover the battle view the start has asked for.
  host.In([&] {
    host.gm().StartHost();
    host.gm().GameStart();
  });
  match.Step(3);
  EXPECT_EQ(VisibleViews(screens), std::vector<std::string>{"battle_view"});
}

TEST_F(ScreensFlow, ToastsOutsideTheBattleViewAreDroppedAndUnknownNamesShowNothing) {
  client->In([&] {
    screens->ShowBattleToast("9");
    screens->OpenDialog("no_such_dialog", 1);
    screens->CloseDialog("dialog_quit_battle");  // never shown: nothing happens
  });
  EXPECT_TRUE(ShownDialogs(*screens).empty());
  client->In([&] { screens->OpenView("no_such_view"); });
  // An unknown name still closes the view that was open, so the current view is null until a known
  // one is opened. Code that uses it has to allow for that.
  EXPECT_EQ(screens->currentView(), nullptr);
  EXPECT_TRUE(VisibleViews(*screens).empty());
  match.Step();  // a frame with no view at all is fine
  client->In([&] { screens->OpenView("main_view"); });
  EXPECT_EQ(VisibleViews(*screens), std::vector<std::string>{"main_view"});
}

}  // namespace
}  // namespace skiprock::ui
