// The battle HUD on a host (server and player in one world, so the test can set shares and
// registrations directly): ranking, markers, toasts, the mini-map's zoom and mask, auto fire.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/map/battle_map.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/uitk/button.h"
#include "platform/uitk/controller.h"
#include "platform/uitk/graph.h"
#include "platform/uitk/list_view.h"
#include "platform/uitk/loader.h"
#include "platform/uitk/text_field.h"
#include "screens_rig.h"
#include "ui/ui_battle_view.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace ui::testing;

std::string TextOf(uitk::Node& row, const char* child) { return row.Child<uitk::TextField>(child).text(); }

// Fixture in which one peer hosts, so the server's state and the HUD share a world: a test changes
// shares or registrations, steps the match, then reads the view. The pointers below are null until
// SetUp fills them. Most calls into the game manager or the screens go through host->In.
class Hud : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &match.AddPeer("host");
    screens = &AddScreens(*host);
    match.Step();
    host->In([&] { host->gm().StartHost(); });
    match.StepUntil([&] { return screens->currentView() && screens->currentView()->name() == "battle_view"; }, 3.0f);
    // The start of the match may already have let frames run in this view. Opening it again puts
    // it back to its start state, so the tests begin with an empty ranking and the start text.
    host->In([&] { screens->OpenView("battle_view"); });
    view = dynamic_cast<UIBattleView*>(screens->currentView());
    // A fatal failure inside SetUp makes GoogleTest skip the test body, so the tests can use view
    // without checking it again.
    ASSERT_NE(view, nullptr);
    ASSERT_NE(host->gm().BattleMap, nullptr);
    ASSERT_EQ(host->gm().BattleMap->BrickCount(), 45);
  }
  /// Player 0 (the host) 20 %, players 1 and 2 40 % each; 1 and 2 have no player object.
  void FortyFortyTwenty() {
    host->In([&] {
      game::GameManager& gm = host->gm();
      // The last argument is the player's index, and the shown name is that index plus one: index
      // 1 reads 玩家2.
      gm.AddPlayer(100, nullptr, 1);
      gm.AddPlayer(101, nullptr, 2);
      // Bricks 0 to 17 go to player 1, 18 to 35 to player 2 and 36 to 44 to player 0: 18/45 = 40
      // %, 18/45 = 40 % and 9/45 = 20 %.
      for (int i = 0; i < 45; ++i) gm.BattleMap->OnBrickChange(i, i < 18 ? 1 : i < 36 ? 2 : 0);
    });
  }
  uitk::Controller& Zoom() { return *view->_mapComp->GetController("zoom_map"); }

  // 9 x 5 bricks: shares in steps of 1/45.
  MatchHarness match{1, game::testing::SmallField(4, 2)};
  Peer* host = nullptr;
  UIManager* screens = nullptr;
  UIBattleView* view = nullptr;
};

TEST_F(Hud, OpensWithTheStartTextThenCountsDownFromTheFirstFrameWithAMap) {
  // The start text has a full-width colon, the running text a plain colon and a space, so the two
  // readings of 600 can be told apart. After one frame slightly less than 600 s remain, which
  // rounds up to 600 again.
  EXPECT_EQ(view->_textTimer->text(), "剩余时间：600");
  EXPECT_EQ(view->_list->numItems(), 0u);
  match.Step();
  EXPECT_EQ(view->_textTimer->text(), "剩余时间: 600");
  EXPECT_EQ(view->_textBallCount->text(), "0/30");
  EXPECT_EQ(view->_ballLoader->picture(), "textures/ball/ball_1");
}

TEST_F(Hud, SharesOfFortyFortyTwentyAreRankedOneTwoThreeOnceASecond) {
  FortyFortyTwenty();
  match.StepSeconds(0.9f);
  EXPECT_EQ(view->_list->numItems(), 0u) << "the first ranking comes a little after one second";
  // 0.9 + 0.2 = 1.1 s since the view was opened, just past the interval.
  match.StepSeconds(0.2f);
  ASSERT_EQ(view->_list->numItems(), 3u);
  auto row = [&](size_t i) -> uitk::Node& { return *view->_list->children()[i]; };
  EXPECT_EQ(TextOf(row(0), "num_rank"), "1");
  EXPECT_EQ(TextOf(row(1), "num_rank"), "2");
  EXPECT_EQ(TextOf(row(2), "num_rank"), "3");
  // Equal shares promise no order between these two players, so their names are compared as a set.
  // The host's 20 % has a definite place.
  EXPECT_EQ((std::set<std::string>{TextOf(row(0), "player"), TextOf(row(1), "player")}),
            (std::set<std::string>{"玩家2", "玩家3"}));
  EXPECT_EQ(TextOf(row(0), "num_value"), "40.0%");
  EXPECT_EQ(TextOf(row(1), "num_value"), "40.0%");
  EXPECT_EQ(TextOf(row(2), "player"), "玩家1");
  EXPECT_EQ(TextOf(row(2), "num_value"), "20.0%");
  EXPECT_EQ(row(2).Child<uitk::Loader>("icon").picture(), "textures/character/ui_character_1");

  // The next rebuilds take their rows from the pool.
  match.StepSeconds(2.1f);
  EXPECT_EQ(view->_list->numItems(), 3u);
  // About two more rebuilds fit into those 2.1 s. Rows made afresh would have raised the count to
  // 6 or more.
  EXPECT_EQ(view->_list->madeCount(), 3u);
}

TEST_F(Hud, ABotThatFillsASeatIsMarkedInTheRanking) {
  FortyFortyTwenty();
  // The flag lives on the player object, and here the host's seat is the one that has an object.
  // At 20 % it stands in row 2; the names without an object keep their plain form.
  host->In([&] { host->gm().OwnerPlayer->isBot.SetValue(true); });
  match.StepSeconds(1.1f);
  ASSERT_EQ(view->_list->numItems(), 3u);
  EXPECT_EQ(TextOf(*view->_list->children()[2], "player"), "玩家1 AI");
  EXPECT_EQ(TextOf(*view->_list->children()[0], "player").find("AI"), std::string::npos);
}

TEST_F(Hud, OnlyTheLocalPlayersRowIsMarkedWhereverItStands) {
  FortyFortyTwenty();
  match.StepSeconds(1.1f);
  // A name in a colour other than white counts as marked. Names come out in ranking order, so
  // comparing with a one-element vector also proves that no second row carries the mark.
  const auto marked = [&] {
    std::vector<std::string> names;
    for (const auto& row : view->_list->children()) {
      if (row->Child<uitk::TextField>("player").textColor != engine::Color::White()) {
        names.push_back(TextOf(*row, "player"));
      }
    }
    return names;
  };
  ASSERT_EQ(view->_list->numItems(), 3u);
  EXPECT_EQ(marked(), std::vector<std::string>{"玩家1"}) << "third place, the host's own";
  const engine::Color ownBg = view->_list->children()[2]->Child<uitk::Node>("bg").look.color;
  EXPECT_NE(ownBg, view->_list->children()[0]->Child<uitk::Node>("bg").look.color);
  // The host climbs to the top: the pooled rows swap their marks.
  host->In([&] {
    // 30/45 = 66.7 %, 10/45 = 22.2 % and 5/45 = 11.1 %, which takes the host from row 2 to row 0.
    for (int i = 0; i < 45; ++i) host->gm().BattleMap->OnBrickChange(i, i < 30 ? 0 : i < 40 ? 1 : 2);
  });
  match.StepSeconds(1.1f);
  EXPECT_EQ(TextOf(*view->_list->children()[0], "player"), "玩家1");
  EXPECT_EQ(marked(), std::vector<std::string>{"玩家1"});
  // Reused rows keep the look of their last player unless it is written again. Row 0 must gain the
  // own-player background and row 2 must lose it, so setting the mark without clearing it
  // elsewhere would fail here.
  EXPECT_EQ(view->_list->children()[0]->Child<uitk::Node>("bg").look.color, ownBg);
  EXPECT_NE(view->_list->children()[2]->Child<uitk::Node>("bg").look.color, ownBg);
  // A chosen name replaces 玩家N.
  host->In([&] { host->gm().OwnerPlayer->displayName.SetValue("Ada"); });
  match.StepSeconds(1.1f);
  EXPECT_EQ(marked(), std::vector<std::string>{"Ada"});
}

TEST_F(Hud, TheOwnBaseHintPulsesOnTheBaseAndGoesAfterFiveSeconds) {
  // The search runs anew on each call because the hint is destroyed when its time is up. A
  // destroyed root that is still listed counts as gone.
  const auto hint = [&]() -> engine::GameObject* {
    for (engine::GameObject* root : host->world->roots()) {
      if (root->name() == "OwnBaseHint" && !root->IsDestroyed()) return root;
    }
    return nullptr;
  };
  ASSERT_NE(hint(), nullptr);
  const engine::TextLabel* label = hint()->GetComponentInChildren<engine::TextLabel>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "这是你的基地");
  const engine::SpriteRenderer* ring = hint()->GetComponent<engine::SpriteRenderer>();
  // A still ring would leave a single entry in the set. The 30 frames take half a second, so the
  // hint and the pointers into it are alive throughout.
  std::set<float> sizes;
  for (int i = 0; i < 30; ++i) {
    match.Step();
    sizes.insert(ring->size.x);
  }
  EXPECT_GT(sizes.size(), 10u) << "it pulses";
  EXPECT_EQ(hint()->position().xy(), host->gm().OwnerPlayer->gameObject().position().xy());
  // Together with the half second above this makes 5.5 s, past the hint's five.
  match.StepSeconds(5.0f);
  EXPECT_EQ(hint(), nullptr);
}

TEST_F(Hud, ARegisteredPlayerWithoutAnObjectIsRankedButHasNoMarker) {
  FortyFortyTwenty();
  // Index 3 owns no brick, so it comes last with 0.0 %.
  host->In([&] { host->gm().AddPlayer(102, nullptr, 3); });
  match.StepSeconds(1.1f);
  ASSERT_EQ(view->_list->numItems(), 4u);
  uitk::Node& last = *view->_list->children()[3];
  EXPECT_EQ(TextOf(last, "player"), "玩家4");
  EXPECT_EQ(TextOf(last, "num_value"), "0.0%");
  // Markers are indexed by player and not by rank. Entry 1 belongs to a player with 40 % of the
  // field, yet without an object there is no position to draw.
  EXPECT_FALSE(view->_playerComs[3]->visible());
  EXPECT_FALSE(view->_playerComs[1]->visible());

  // The host's own player has its marker where the mapping puts its world position.
  const game::Player* own = host->gm().OwnerPlayer;
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(view->_playerComs[0]->visible());
  const engine::Vec3 p = own->gameObject().position();
  const engine::Vec2 size = view->_mapGraph->rect().Size();
  // World x from -31 to 32 spans the picture's width and world y from 39 down to -40 its height,
  // with y reversed. For example x = 0 on a picture 126 wide gives 31 x 2 = 62.
  EXPECT_FLOAT_EQ(view->_playerComs[0]->rect().anchoredPosition.x, (p.x + 31) * (size.x / 63));
  EXPECT_FLOAT_EQ(view->_playerComs[0]->rect().anchoredPosition.y, (39 - p.y) * (size.y / 79));
  EXPECT_EQ(view->_playerComs[0]->Child<uitk::Loader>("icon").picture(), "textures/character/ui_character_1");
}

TEST_F(Hud, ASecondToastWithinTheSecondReplacesTheTextAndRestartsTheSecond) {
  host->In([&] { screens->ShowBattleToast("9"); });
  EXPECT_TRUE(view->_toast->visible());
  match.StepSeconds(0.5f);
  host->In([&] { screens->ShowBattleToast("获得加速"); });
  EXPECT_EQ(view->_toastText->text(), "获得加速");
  // This is 1.4 s after the first toast, whose own second is over, but 0.9 s after the second one.
  // The next 0.15 s brings that to 1.05 s.
  match.StepSeconds(0.9f);
  EXPECT_TRUE(view->_toast->visible());
  match.StepSeconds(0.15f);
  EXPECT_FALSE(view->_toast->visible());
}

TEST_F(Hud, TheMiniMapEnlargesOnAClickAndShrinksOnASecondOneOrOnTheMask) {
  const engine::Vec2 normalSize = view->_mapGraph->rect().Size();
  Click(match, *host, *view->_mapComp);
  EXPECT_TRUE(view->_mapZoomed);
  EXPECT_EQ(Zoom().selectedIndex(), 1);
  EXPECT_TRUE(view->_mask->enabled());
  EXPECT_GT(view->_mapGraph->rect().Size().x, normalSize.x * 2);
  // The markers follow the bigger picture.
  const float markerX = view->_playerComs[0]->rect().anchoredPosition.x;
  Click(match, *host, *view->_mapComp);
  EXPECT_FALSE(view->_mapZoomed);
  EXPECT_EQ(view->_mapGraph->rect().Size(), normalSize);
  EXPECT_FALSE(view->_mask->enabled());
  EXPECT_LT(view->_playerComs[0]->rect().anchoredPosition.x, markerX);

  Click(match, *host, *view->_mapComp);
  // A click outside the enlarged map lands on the mask, not on what is below it.
  host->world->input().PushPointer({0, engine::PointerPhase::Down, {40, 700}});
  host->world->input().PushPointer({0, engine::PointerPhase::Up, {40, 700}});
  // Down and Up are handled in this one step, so a press and release within a frame is a full
  // click.
  match.Step();
  EXPECT_FALSE(view->_mapZoomed);
  EXPECT_EQ(Zoom().selectedIndex(), 0);
  EXPECT_TRUE(ShownDialogs(*screens).empty());
}

TEST_F(Hud, TheAutoToggleWritesIsAutoAndOpeningTheViewAgainResetsIt) {
  Click(match, *host, *view->_autoBtn);
  EXPECT_TRUE(host->gm().IsAuto());
  EXPECT_EQ(view->_autoBtn->GetController("button")->selectedIndex(), 1);
  Click(match, *host, *view->_autoBtn);
  EXPECT_FALSE(host->gm().IsAuto());
  // The third click leaves auto fire on. With three ranking rows and an enlarged map added below,
  // opening the view again has something to reset in each part that is checked.
  Click(match, *host, *view->_autoBtn);

  FortyFortyTwenty();
  match.StepSeconds(1.1f);
  Click(match, *host, *view->_mapComp);
  host->In([&] { screens->OpenView("battle_view"); });  // the current view again
  // The view object is the same one, reset in place, so pointers to it stay valid.
  EXPECT_EQ(screens->currentView(), view);
  EXPECT_TRUE(view->visible());
  EXPECT_EQ(view->_autoBtn->GetController("button")->selectedIndex(), 0);
  EXPECT_EQ(view->_list->numItems(), 0u);
  EXPECT_FALSE(view->_mapZoomed);
  EXPECT_EQ(view->_textTimer->text(), "剩余时间：600");
}

TEST_F(Hud, WithoutABattleMapTheTextsFreezeAndTheToastStays) {
  host->In([&] { screens->ShowBattleToast("5"); });
  // One frame replaces the start text with the running one, which is the value that must then
  // stand still.
  match.Step();
  const std::string frozen = view->_textTimer->text();
  // The pointer is cleared while the map itself lives on, so it can be put back at the end. In the
  // two seconds between, the countdown would normally lose 2 and the toast outlive its second.
  game::BattleMap* map = std::exchange(host->gm().BattleMap, nullptr);
  match.StepSeconds(2.0f);
  EXPECT_EQ(view->_textTimer->text(), frozen);
  EXPECT_TRUE(view->_toast->visible());
  host->gm().BattleMap = map;
}

}  // namespace
}  // namespace skiprock::ui
