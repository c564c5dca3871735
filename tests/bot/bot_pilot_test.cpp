// Bots in a real match (server and clients in one process): they play only through the controls,
// so every launch is a release of the fire stick that the controller turns into one request.
#include "bot/bot_pilot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/config.h"
#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/log.h"
#include "platform/physics/physics_world.h"
#include "ui/ui_player.h"

namespace skiprock::bot {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;

// Both pointers refer to objects living inside the match, so a Seat is usable only while its
// MatchHarness exists.
struct Seat {
  Peer* peer = nullptr;
  BotPilot* pilot = nullptr;
};

// Adds the client itself and takes a style, unlike the shared helper, and hands back the pilot so
// a test can read its counters. The pilot is added first because the controller is given the
// addresses of its two sticks.
Seat SeatBot(MatchHarness& match, const std::string& name, uint64_t seed, BotStyle style) {
  Seat seat;
  seat.peer = &match.AddClient(name);
  Peer& p = *seat.peer;
  p.In([&] {
    seat.pilot = p.scene.uiPlayer->AddComponent<BotPilot>(seed, style);
    auto* controller = p.scene.uiPlayer->AddComponent<ui::UIPlayer>();
    controller->moveButton = &seat.pilot->moveStick();
    controller->shootButton = &seat.pilot->fireStick();
  });
  return seat;
}

// Tests wait for this before they touch OwnerPlayer, which is null until the client holds its own
// player.
bool Ready(Peer& p) { return p.gm().OwnerPlayer != nullptr && p.gm().GameStatus == game::GameStatus::Playing; }

TEST(BotPilot, PlaysThroughTheControlsFiresWhenItCanPayAndWalks) {
  engine::LogCapture log;
  MatchHarness match(3);
  Peer& server = match.StartServer();
  BotStyle keys;
  keys.useKeys = true;
  // One bot steers with the stick and the other with keys, so each check in the loop below covers
  // both ways of moving.
  const Seat seats[] = {SeatBot(match, "stick", 11, BotStyle{}), SeatBot(match, "keys", 12, keys)};
  ASSERT_TRUE(match.StepUntil([&] { return Ready(*seats[0].peer) && Ready(*seats[1].peer); }));

  engine::Vec3 start[2];
  for (int i = 0; i < 2; ++i) start[i] = seats[i].peer->gm().OwnerPlayer->gameObject().position();
  match.StepSeconds(30.0f);

  for (int i = 0; i < 2; ++i) {
    const Seat& s = seats[i];
    const std::string name = s.peer->world->name();
    game::Player& local = *s.peer->gm().OwnerPlayer;
    // Energy comes at 10 a second and a ball costs 20: over 30 s a bot can afford about 16.
    EXPECT_GE(s.pilot->releases(), 8u) << name;
    // The count is filtered by world name, because both clients and the server write to the same
    // captured log.
    EXPECT_EQ(log.Count("SendBallFromPlayer", name), s.pilot->releases())
        << name << ": each release is exactly one launch request, made by the controller";
    EXPECT_EQ(log.Count("energy not enough", name), 0u) << name << " fires only when it can pay";
    // The share is a fraction of the field, read on the server; times the brick count it becomes
    // bricks. On a field of 5000, a share of 0.002 is 10 bricks and passes, while the nine of an
    // untouched base do not.
    const float share = server.In([&] { return server.gm().BattleMap->GetPlayerMapCapture(local.PlayerId()); });
    EXPECT_GT(share * static_cast<float>(server.gm().BattleMap->BrickCount()), 9.0f)
        << name << "'s balls took bricks beyond its base";
    EXPECT_GT(s.pilot->movingFrames(), 0u) << name;
    EXPECT_NE(local.gameObject().position(), start[i]) << name << " walked";
  }
}

TEST(BotPilot, AnEasyBotFiresLessAndTakesLessThanAHardOne) {
  ASSERT_EQ(ParseBotLevel("easy"), BotLevel::Easy);
  ASSERT_EQ(ParseBotLevel("hard"), BotLevel::Hard);
  // The trailing space makes the name unknown: parsing neither trims nor falls back to a default
  // level.
  EXPECT_EQ(ParseBotLevel("Hard "), std::nullopt);
  EXPECT_EQ(StyleFor(BotLevel::Normal).aimError, BotStyle{}.aimError) << "normal is the plain style";

  MatchHarness match(9);
  Peer& server = match.StartServer();
  const Seat easy = SeatBot(match, "easy", 31, StyleFor(BotLevel::Easy));
  const Seat hard = SeatBot(match, "hard", 32, StyleFor(BotLevel::Hard));
  ASSERT_TRUE(match.StepUntil([&] { return Ready(*easy.peer) && Ready(*hard.peer); }));
  match.StepSeconds(40.0f);
  // The player index comes from the client, but the share comes from the server, so replication
  // delay cannot skew the comparison.
  const auto bricks = [&](const Seat& s) {
    const int id = s.peer->gm().OwnerPlayer->PlayerId();
    return server.In([&] { return server.gm().BattleMap->GetPlayerMapCapture(id); }) *
           static_cast<float>(server.gm().BattleMap->BrickCount());
  };
  // Whole-number form of "easy releases fewer than two thirds as often as hard": 9 against 15
  // gives 27 < 30 and passes, 10 against 15 gives 30 < 30 and fails.
  EXPECT_LT(easy.pilot->releases() * 3, hard.pilot->releases() * 2);
  EXPECT_GT(easy.pilot->releases(), 0u) << "an easy bot still plays";
  EXPECT_LT(bricks(easy), bricks(hard));
}

TEST(BotPilot, PlaysFromReplicatedStateWithOrWithoutTheClientsBallPhysics) {
  MatchHarness match(5);
  Peer& server = match.StartServer();
  const Seat light = SeatBot(match, "light", 21, BotStyle{});
  const Seat full = SeatBot(match, "full", 22, BotStyle{});
  // Switched off before the wait for the match, since a single simulated step would break the zero
  // count expected below.
  light.peer->In([&] { physics::PhysicsWorld::Of(*light.peer->world).SetSimulating(false); });
  ASSERT_TRUE(match.StepUntil([&] { return Ready(*light.peer) && Ready(*full.peer); }));
  match.StepSeconds(20.0f);

  const uint64_t lightSteps = physics::PhysicsWorld::Of(*light.peer->world).StepCount();
  const uint64_t fullSteps = physics::PhysicsWorld::Of(*full.peer->world).StepCount();
  EXPECT_EQ(lightSteps, 0u) << "the light client simulates nothing";
  EXPECT_EQ(physics::PhysicsWorld::Of(*light.peer->world).box2d().GetProxyCount(), 0)
      << "and its balls, moved by the server's corrections, cost Box2D nothing";
  // Shows that a client left alone does step its physics, so the zero above comes from the switch.
  EXPECT_GT(fullSteps, 500u);
  for (const Seat* s : {&light, &full}) {
    const std::string name = s->peer->world->name();
    game::Player& local = *s->peer->gm().OwnerPlayer;
    EXPECT_GE(s->pilot->releases(), 5u) << name;
    const float share = server.In([&] { return server.gm().BattleMap->GetPlayerMapCapture(local.PlayerId()); });
    EXPECT_GT(share * static_cast<float>(server.gm().BattleMap->BrickCount()), 9.0f) << name << "'s balls took bricks";
    // What the pilot reads is the server's state, whichever way the client runs.
    EXPECT_EQ(s->peer->gm().BattleMap->_bricksStatus.Values(), server.gm().BattleMap->_bricksStatus.Values()) << name;
  }
}

TEST(BotPilot, NeverPushesTheBaseTowardsACellItMayNotEnter) {
  for (const bool useKeys : {false, true}) {
    MatchHarness match(6);
    Peer& server = match.StartServer();
    BotStyle style;
    style.useKeys = useKeys;
    // A certain wander chance and short pauses pack many walks into the run, giving a blocked push
    // plenty of chances to appear.
    style.wanderChance = 1.0f;
    style.minWanderPause = 0.3f;
    style.maxWanderPause = 1.0f;
    style.minFirePause = style.maxFirePause = 1000.0f;  // walking only
    Seat s = SeatBot(match, useKeys ? "keys" : "stick", 21, style);
    ASSERT_TRUE(match.StepUntil([&] { return Ready(*s.peer); }));
    // An island of the bot's own cells beyond a neutral gap: walking there straight is blocked.
    const int index = s.peer->gm().OwnerPlayer->PlayerId();
    const engine::Vec3 base = game::Config::Get().PlayerStartPos[static_cast<size_t>(index)];
    server.In([&] {
      for (game::Brick* brick : server.gm().Bricks()) {
        const engine::Vec3 at = brick->gameObject().position();
        // Takes the cells 4 to 6 to the right of the base centre and at most 1 above or below.
        // With the centre at x = 5 that is 9 to 11; the base block reaches x = 6, so columns 7 and
        // 8 stay as the gap.
        if (at.x >= base.x + 4 && at.x <= base.x + 6 && std::abs(at.y - base.y) <= 1.0f)
          server.gm().BattleMap->OnBrickChange(brick->mapIndex, index);
      }
    });
    // The island is made on the server, and the pilot reads its client's copy, so the change needs
    // a few frames to arrive before the count starts.
    match.Step(3);

    int pushesThatDidNotMove = 0;
    game::Player& local = *s.peer->gm().OwnerPlayer;
    for (int frame = 0; frame < 20 * 60; ++frame) {
      const uint64_t pushes = s.pilot->movingFrames();
      const engine::Vec3 before = local.gameObject().position();
      match.Step();
      // A frame counts only if the pilot pushed in it and the base stayed exactly where it was.
      // Going from 40 to 41 pushes at an unchanged position adds one; staying at 40 is a pause and
      // adds nothing.
      if (s.pilot->movingFrames() > pushes && local.gameObject().position() == before) ++pushesThatDidNotMove;
    }
    // Without this, a bot that never tried to walk would pass the next check with zero blocked
    // pushes.
    EXPECT_GT(s.pilot->movingFrames(), 0u) << (useKeys ? "keys" : "stick");
    EXPECT_EQ(pushesThatDidNotMove, 0) << (useKeys ? "keys" : "stick");
  }
}

TEST(BotPilot, LetsGoOfEveryControlWhenItsControllerIsSwitchedOff) {
  MatchHarness match(4);
  match.StartServer();
  BotStyle keys;
  keys.useKeys = true;
  keys.wanderChance = 1.0f;
  keys.minFirePause = keys.maxFirePause = 0.0f;
  keys.minHoldFrames = keys.maxHoldFrames = 1000;  // keeps the fire stick held
  Seat s = SeatBot(match, "keys", 5, keys);
  ASSERT_TRUE(match.StepUntil([&] { return Ready(*s.peer); }));
  const engine::InputState& input = s.peer->world->input();
  auto anyKey = [&] {
    return input.GetKey(engine::Key::W) || input.GetKey(engine::Key::A) || input.GetKey(engine::Key::S) ||
           input.GetKey(engine::Key::D);
  };
  // The stick and a key must be down in the same frame; otherwise the checks below could pass with
  // nothing to let go of.
  ASSERT_TRUE(match.StepUntil([&] { return s.pilot->fireStick().IsPressed() && anyKey(); }, 20.0f));

  s.peer->scene.uiPlayer->SetActive(false);  // what the match end does
  // No frame is stepped after SetActive, so the controls must be released during that call, not on
  // a later update. A key left down here would stay set in the world's input state.
  EXPECT_FALSE(s.pilot->fireStick().IsPressed());
  EXPECT_FALSE(s.pilot->moveStick().IsPressed());
  EXPECT_FALSE(anyKey());
}

}  // namespace
}  // namespace skiprock::bot
