// The match manager's own rules: admission, the player registry, the clock, specials, the restart.
#include <gtest/gtest.h>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/map/item.h"
#include "game/player/player.h"
#include "game/res/res_manager.h"
#include "match_harness.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Asks for admission and returns the decision. The callback writes to locals by reference, so the
// answer must come before ApprovalCheck returns, which the check on answered confirms. An approval
// without a player object counts as a refusal.
bool Admits(GameManager& gm) {
  bool approved = false, answered = false;
  gm.ApprovalCheck({}, 42, [&](net::NetworkManager::ApprovalResponse r) {
    answered = true;
    approved = r.approved && r.createPlayerObject;
  });
  EXPECT_TRUE(answered);
  return approved;
}

TEST(GameManagerApproval, AdmitsOnlyWhilePlayingWithMoreThanTenSecondsLeft) {
  // The log capture is declared before the harness so that it already listens while the server
  // starts.
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  server.In([&] {
    GameManager& gm = server.gm();
    // The limit is strict: at 589.9 there are 10.1 seconds left of 600 and the player gets in,
    // while at 590 exactly 10 are left and the player is refused.
    gm.DebugSetGameTimer(589.9f);
    EXPECT_TRUE(Admits(gm));
    gm.DebugSetGameTimer(590.0f);
    EXPECT_FALSE(Admits(gm));
    // Reset takes the server out of Playing. The timer then goes to 0, where time alone would
    // admit, so the refusal can only come from the status.
    gm.Reset();
    gm.DebugSetGameTimer(0.0f);
    EXPECT_FALSE(Admits(gm)) << "a server that is not playing admits nobody";
  });
  EXPECT_EQ(log.Count("ApprovalCheck GameStatus: Playing _gameTimer: 589.9 approve:True", "server"), 1u);
  EXPECT_EQ(log.Count("ApprovalCheck GameStatus: Playing _gameTimer: 590 approve:False", "server"), 1u);
  EXPECT_EQ(log.Count("ApprovalCheck GameStatus: None _gameTimer: 0 approve:False", "server"), 1u);
}

TEST(GameManagerApproval, AFullMatchAdmitsNobody) {
  MatchHarness match;
  Peer& server = match.StartServer();
  server.In([&] {
    GameManager& gm = server.gm();
    // The registry accepts a null player, so slots can be filled without real clients. Nine
    // entries leave one slot open, and the tenth closes admission.
    for (net::ClientId id = 1; id <= 9; ++id) gm.AddPlayer(id, nullptr, -1);
    EXPECT_TRUE(Admits(gm));
    gm.AddPlayer(10, nullptr, -1);
    EXPECT_FALSE(Admits(gm)) << "ten players registered: an eleventh would get no slot";
  });
}

TEST(GameManagerRegistry, GivesTheLowestFreeSlotAndReusesIt) {
  MatchHarness match;
  Peer& server = match.StartServer();
  server.In([&] {
    GameManager& gm = server.gm();
    // A third argument of 0 or more asks for that slot, while -1 asks for the lowest free one.
    EXPECT_EQ(gm.AddPlayer(100, nullptr, 0), 0);
    EXPECT_EQ(gm.AddPlayer(101, nullptr, 1), 1);
    EXPECT_EQ(gm.AddPlayer(103, nullptr, 3), 3);
    // Slots 0, 1 and 3 are taken, so the gap at 2 is filled before 4 is used.
    EXPECT_EQ(gm.AddPlayer(102, nullptr, -1), 2);
    gm.RemovePlayer(100);
    // Removing client 100 freed slot 0, which now beats the untouched slots from 4 up.
    EXPECT_EQ(gm.AddPlayer(104, nullptr, -1), 0);
    EXPECT_EQ(gm.ClientIdToPlayerId(103), 3);
    EXPECT_EQ(gm.GetPlayerCount(), 4);
    // Four players are registered at this point, so six more bring the total to ten and use up
    // slots 4 to 9.
    for (net::ClientId id = 200; id < 206; ++id) gm.AddPlayer(id, nullptr, -1);
    EXPECT_EQ(gm.AddPlayer(300, nullptr, -1), -1) << "all ten slots taken";
    EXPECT_EQ(gm.GetPlayerCount(), 11) << "the player stays registered without a slot";
  });
}

TEST(GameManagerRegistry, UnknownLookupsWarnAndReturnNeutralValues) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  server.In([&] {
    GameManager& gm = server.gm();
    EXPECT_EQ(gm.GetPlayerFromId(7), nullptr);
    // An unknown client gets 0, which is also the number of the first slot; only the warning tells
    // the two apart.
    EXPECT_EQ(gm.ClientIdToPlayerId(99), 0);
    gm.RemovePlayer(99);
  });
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "7 not in _clientIdDic"), 1u);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "not have this clientId 99"), 1u);
  // Removing an unknown client is harmless to the registry and still logs its line, with -1 in
  // place of the slot.
  EXPECT_EQ(log.Count("--------------- RemovePlayer clientId: 99  playerId: -1"), 1u);
}

TEST(GameManagerClock, StandsStillWithoutClientsAndStopsAt600) {
  MatchHarness match;
  Peer& server = match.StartServer();
  match.StepSeconds(1.0f);
  EXPECT_EQ(server.gm().GameTimer(), 0.0f) << "nobody connected";

  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().OwnerPlayer != nullptr; }));
  // The clock already ran while the client was joining, so the test measures the difference from
  // here and not the absolute time.
  const float joined = server.gm().GameTimer();
  match.StepSeconds(1.0f);
  EXPECT_NEAR(server.gm().GameTimer() - joined, 1.0f, 0.05f);
  EXPECT_NEAR(client.gm().GameTimer(), server.gm().GameTimer(), 0.1f) << "clients mirror the map's clock";

  client.In([&] { client.net->Shutdown(); });
  // Gives the server half a second to notice the departure before the clock is read; otherwise it
  // could still tick after the reading.
  match.StepSeconds(0.5f);
  const float left = server.gm().GameTimer();
  match.StepSeconds(1.0f);
  // Exact equality is intended, since a clock that stands still adds nothing at all.
  EXPECT_EQ(server.gm().GameTimer(), left);
}

TEST(GameManagerClock, NeverPassesTheMatchLength) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().OwnerPlayer != nullptr; }));
  // Only 0.01 seconds remain, so the steps below carry the clock past the end, and the value must
  // be cut to exactly 600.
  server.gm().DebugSetGameTimer(599.99f);
  match.Step(3);
  EXPECT_EQ(server.gm().GameTimer(), 600.0f);
  EXPECT_EQ(server.gm().GameStatus, GameStatus::None);
}

TEST(GameManagerClock, ClientsToastEachOfTheLastTenWholeSeconds) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().OwnerPlayer != nullptr; }));
  server.gm().DebugSetGameTimer(585.0f);
  // Brings the clock to about 589.8, just short of the first countdown toast. Clearing the list
  // then drops messages from joining.
  match.StepSeconds(4.8f);
  client.ui.toasts.clear();
  EXPECT_LT(client.gm().GameTimer(), 590.0f);
  // From about 589.8 to 594.3 the clock passes 590, 591, 592, 593 and 594. Just after 590 there
  // are 9 whole seconds left, so the first toast reads 9 and the fifth reads 5.
  match.StepSeconds(4.5f);
  EXPECT_EQ(client.ui.toasts, (std::vector<std::string>{"9", "8", "7", "6", "5"}))
      << "one toast per whole second passed, reading the whole seconds left";
  // The match ends at 600 and the client leaves; the last toast came as the clock passed 599.
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().BattleMap == nullptr; }));
  // The list was not cleared in between, so it holds the whole countdown, and a repeated or
  // skipped second would show.
  EXPECT_EQ(client.ui.toasts, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}));
  EXPECT_TRUE(server.ui.toasts.empty()) << "a dedicated server shows none";
}

TEST(GameManagerBalls, UnknownBallTypesAndSpritesAreNeutralAndLogged) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  server.In([&] {
    GameManager& gm = server.gm();
    // The values lie below the range, directly above it and far above it.
    for (int type : {-1, 5, 1000}) {
      EXPECT_EQ(gm.GetBall(type), nullptr) << type;
      EXPECT_EQ(gm.GetBallConsume(type), -1) << type;
    }
    EXPECT_NE(gm.GetBall(0), nullptr);
    EXPECT_EQ(gm.GetBallConsume(0), 20);
    EXPECT_EQ(ResManager::Instance().GetPlayerSprite(SpriteType::Ball, 10), "");
    EXPECT_EQ(ResManager::Instance().GetPlayerSprite(SpriteType::Ball, -1), "");
  });
  // Both GetBall and GetBallConsume report the bad type, hence two entries for type 5.
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "argument out of range: ball type (5)", "server"), 2u);
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "sprite key 10 not found", "server"), 1u);
}

TEST(GameManagerSpecials, TheTimerWaitsWhileTwentyOrMoreSpecialsAreOnTheField) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& client = match.AddClient("client");
  ASSERT_TRUE(match.StepUntil([&] { return client.gm().OwnerPlayer != nullptr; }));
  BattleMap& map = *server.gm().BattleMap;
  const int atStart = server.In([&] { return map.GetSpecialItemCount(); });
  // The map's spawn leaves one special in each full block, so the check below needs a default map
  // of at least 2000 bricks.
  ASSERT_EQ(atStart, map.BrickCount() / 100) << "one special per block of 100 at the map's spawn";
  ASSERT_GE(atStart, 20);

  match.StepSeconds(45.0f);
  EXPECT_EQ(server.In([&] { return map.GetSpecialItemCount(); }), atStart) << "20 or more: nothing requested";

  // Take specials away until 19 are left; the next frame asks for more at once.
  server.In([&] {
    // Removes one special per pass and counts again, taking items first and then creeps, so the
    // loop stops at exactly 19.
    while (map.GetSpecialItemCount() > 19) {
      if (!map.mapItemGo.empty()) {
        map.RemoveMapItem(map.mapItemGo.begin()->first);
        continue;
      }
      for (Brick* b : server.gm().Bricks()) {
        if (b->hp > 0) {
          // As in play, the brick and the map's status both have to change; if the status stayed,
          // the count would not fall and the loop would not end.
          b->OnRefreshCreep(0);
          map.OnBrickChange(b->mapIndex, -1);
          break;
        }
      }
    }
  });
  // One frame is enough because the waiting time ran out during the 45 seconds above; only the
  // number of specials held the request back.
  match.Step(1);
  const int after = server.In([&] { return map.GetSpecialItemCount(); });
  // The later rule gives one special per block of 200. With 2000 bricks that would be 19 + 10 =
  // 29.
  EXPECT_EQ(after, 19 + map.BrickCount() / 200);
  match.StepSeconds(20.0f);
  EXPECT_EQ(server.In([&] { return map.GetSpecialItemCount(); }), after) << "the timer was reset";
}

TEST(GameManagerRestart, RestartsAboutFiveSecondsAfterTheRequestAndRegistersApprovalOnce) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  match.Step(1);
  server.In([&] { server.gm().WaitToRestartServer(); });
  const float requested = server.world->time();
  // The first start is already in the log, so a count of 2 means that the restart has finished
  // starting. The limit of 10 seconds leaves room around the expected 5.
  ASSERT_TRUE(match.StepUntil([&] { return log.Count("--------------- Game Start", "server") == 2; }, 10.0f));
  EXPECT_NEAR(server.world->time() - requested, 5.0f, 0.1f);
  EXPECT_EQ(log.Count("--------------- Server Restart", "server"), 1u);
  // The counter covers both starts, so 1 shows that the restart did not register the approval
  // callback again.
  EXPECT_EQ(server.gm().ApprovalRegistrations(), 1);
  EXPECT_EQ(server.gm().GameStatus, GameStatus::Playing);
  ASSERT_NE(server.gm().BattleMap, nullptr) << "a new map";

  Peer& client = match.AddClient("late");
  EXPECT_TRUE(match.StepUntil([&] { return client.gm().GameStatus == GameStatus::Playing; }))
      << "the restarted server admits players";
}

}  // namespace
}  // namespace skiprock::game
