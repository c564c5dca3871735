// What the screens ask the world's sound output to play during a match, on a host (server and
// player in one world), heard through a recording output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/map/battle_map.h"
#include "game/player/player.h"
#include "game/rules/enums.h"
#include "game/rules/game_config.h"
#include "platform/engine/sound_out.h"
#include "platform/uitk/button.h"
#include "screens_rig.h"
#include "ui/ui_battle_view.h"

namespace skiprock::ui {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace ui::testing;

class HeardSounds : public engine::SoundOut {
 public:
  // Stores a copy, since the characters behind a string_view need not outlive the call.
  void Play(std::string_view effect) override { heard.emplace_back(effect); }
  size_t Count(std::string_view effect) const {
    return static_cast<size_t>(std::count(heard.begin(), heard.end(), std::string(effect)));
  }
  std::vector<std::string> heard;
};

class BattleSoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = &match.AddPeer("host");
    host->world->SetSingleton<engine::SoundOut>(&sounds);
    screens = &AddScreens(*host);
    match.Step();
    host->In([&] { host->gm().StartHost(); });
    // Each test needs the battle screen up, because that is the view whose sounds are counted. The
    // wait gives up after three seconds.
    match.StepUntil([&] { return screens->currentView() && screens->currentView()->name() == "battle_view"; }, 3.0f);
    ASSERT_NE(host->gm().BattleMap, nullptr);
    ASSERT_NE(host->gm().OwnerPlayer, nullptr);
    match.Step();
    // Drops whatever was played while the match started, so every count in a test begins at zero.
    sounds.heard.clear();
  }
  // Needed because sounds is declared after match and so is destroyed before it: the world would
  // be left with a pointer to an output that is gone.
  void TearDown() override { host->world->ClearSingleton<engine::SoundOut>(&sounds); }

  MatchHarness match{1, game::testing::SmallField(4, 2)};
  Peer* host = nullptr;
  UIManager* screens = nullptr;
  HeardSounds sounds;
};

TEST_F(BattleSoundsTest, ALaunchAndACaptureOfTheLocalPlayerAreHeardOthersCapturesAreNot) {
  game::Player& own = *host->gm().OwnerPlayer;
  // No ball is fired. The rise of the count alone brings the sound, which is why lowering it
  // further down is checked to stay silent.
  host->In([&] { own.ballCount.SetValue(static_cast<uint8_t>(own.BallCount() + 1)); });
  match.Step();
  EXPECT_EQ(sounds.Count("launch"), 1u);

  const int mine = own.PlayerId();
  // Brick 40 goes to the local player's id. Below, brick 41 goes to another id and brick 40 to -1,
  // no owner, and the count has to stay at 1 after both.
  host->In([&] { host->gm().BattleMap->OnBrickChange(40, mine); });
  match.Step();
  EXPECT_EQ(sounds.Count("capture"), 1u);
  // Another player's capture, and losing a brick, make no sound.
  host->In([&] { host->gm().BattleMap->OnBrickChange(41, mine + 1); });
  match.Step();
  host->In([&] { host->gm().BattleMap->OnBrickChange(40, -1); });
  match.Step();
  EXPECT_EQ(sounds.Count("capture"), 1u);
  // A ball that ends lowers the count: no launch.
  host->In([&] { own.ballCount.SetValue(static_cast<uint8_t>(own.BallCount() - 1)); });
  match.Step();
  EXPECT_EQ(sounds.Count("launch"), 1u);
}

TEST_F(BattleSoundsTest, EachOfTheLastTenSecondsTicksOnceAndTheEndIsHeard) {
  // The timer counts up, so twelve seconds short of GameTime means twelve seconds left. After the
  // next 1.5 s there are 10.5 left, still before the first tick.
  host->In([&] { host->gm().DebugSetGameTimer(static_cast<float>(game::GameConfig::GameTime) - 12.0f); });
  match.StepSeconds(1.5f);
  EXPECT_EQ(sounds.Count("countdown"), 0u) << "twelve seconds before the end nothing ticks";
  // The limit of 15 s is longer than the 10.5 left, so the dialog ends the wait, and the countdown
  // is over when it is counted.
  match.StepUntil([&] { return !ShownDialogs(*screens).empty(); }, 15.0f);
  EXPECT_EQ(sounds.Count("countdown"), static_cast<size_t>(BattleSounds::kCountdownSeconds));
  EXPECT_EQ(ShownDialogs(*screens), std::vector<std::string>{"dialog_game_end"});
  EXPECT_EQ(sounds.Count("match_end"), 1u);
}

TEST_F(BattleSoundsTest, TheOneWhoTakesAnItemHearsItsBuffAButtonClicks) {
  game::Player& own = *host->gm().OwnerPlayer;
  // Given straight to the player, without an item on the field, so the sound comes from the buff
  // alone.
  host->In([&] { own.GetBuff(game::ItemType::SpeedUp); });
  match.Step();
  EXPECT_EQ(sounds.Count("buff"), 1u);
  EXPECT_EQ(sounds.Count("pickup"), 0u) << "the one who took it hears the buff";

  Click(match, *host, InView(*screens, "btn_auto"));
  EXPECT_EQ(sounds.Count("click"), 1u);
}

}  // namespace
}  // namespace skiprock::ui
