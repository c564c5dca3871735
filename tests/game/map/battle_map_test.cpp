// The brick grid's rules on the server, and the client's repaint from the status list.
#include <gtest/gtest.h>

#include <set>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/player/player.h"
#include "game/rules/layer.h"
#include "game/rules/util.h"
#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/random.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Changes bricks on the server, by hits, explosions, bases or direct calls, then reads the result
// from the server's status list and, after some steps, from the clients' bricks. A status is 0 for
// a neutral brick, the player index plus 1 for an owned one, and 100 plus the remaining hits for a
// creep brick. A brick also keeps its own owner, hits, label and layer, so the tests check both
// records. Client expectations hold only after a step has delivered the server's changes. Two
// tests at the end build their own layouts to check the share calculation and the position
// lookups.
Brick* BrickAt(Peer& peer, float x, float y) {
  return peer.In([&] { return peer.gm().BattleMap->GetBrickFromPos({x, y, 0}); });
}

// Reads the list entry, not the brick's own fields. The position must lie on a brick, because the
// lookup result is used without a null check.
uint8_t StatusAt(Peer& peer, float x, float y) {
  Brick* b = BrickAt(peer, x, y);
  return peer.gm().BattleMap->_bricksStatus[b->mapIndex];
}

// One server and two clients on the default layout, with the scattered creep bricks removed.
// Player indices are taken from the match, not assumed to be 0 and 1.
class BattleMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = &match.StartServer();
    a = &match.AddClient("a");
    b = &match.AddClient("b");
    // The player indices read next exist only once both clients have their own player, so nothing
    // may be read before this wait succeeds.
    ASSERT_TRUE(match.StepUntil([&] { return a->gm().OwnerPlayer && b->gm().OwnerPlayer && a->gm().BattleMap; }));
    pa = a->gm().OwnerPlayer->PlayerId();
    pb = b->gm().OwnerPlayer->PlayerId();
    map = server->gm().BattleMap;
    // The specials scattered at the map's spawn would get in the way of exact counts.
    server->In([&] {
      // Each creep brick is reset in two places: its own hits by the first call, its entry in the
      // status list by the second. Bricks without hits are skipped, which leaves the players'
      // spawn bases owned.
      for (Brick* brick : server->gm().Bricks()) {
        if (brick->hp == 0) continue;
        brick->OnRefreshCreep(0);
        map->OnBrickChange(brick->mapIndex, -1);
      }
    });
    // Delivers the clean field to the clients before a test begins.
    match.Step(2);
  }

  MatchHarness match;
  Peer* server = nullptr;
  Peer* a = nullptr;
  Peer* b = nullptr;
  // The server's map; a client's is reached through its own peer.
  BattleMap* map = nullptr;
  int pa = -1, pb = -1;
};

TEST_F(BattleMapTest, ABallCapturesOtherColoursButNotItsOwn) {
  Brick* brick = BrickAt(*server, 3, 3);
  server->In([&] { brick->BrickOnHit(pa); });
  EXPECT_EQ(brick->_playerId, pa);
  EXPECT_EQ(StatusAt(*server, 3, 3), pa + 1);
  EXPECT_EQ(brick->gameObject().layer(), Layer::Get().pLayers[pa]);
  server->In([&] { brick->BrickOnHit(pb); });
  EXPECT_EQ(StatusAt(*server, 3, 3), pb + 1) << "another player's brick is captured";

  // The list's length must not change on a hit that captures nothing.
  const size_t before = map->_bricksStatus.Count();
  // A label the game would not write itself: if the hit refreshed the brick, this text would be
  // replaced.
  brick->text->text = "marker";
  server->In([&] { brick->BrickOnHit(pb); });
  EXPECT_EQ(brick->text->text, "marker") << "own brick: no label refresh";
  EXPECT_EQ(map->_bricksStatus.Count(), static_cast<int>(before));
  EXPECT_EQ(StatusAt(*server, 3, 3), pb + 1);
}

TEST_F(BattleMapTest, ACreepBrickTakesItsHitsAndTheLastHitterGetsOneBuff) {
  engine::LogCapture log;
  Brick* brick = BrickAt(*server, 4, -6);
  server->In([&] {
    brick->CreateCreep();
    // The count is drawn at random from these four, so the test then sets it to 2 to know how many
    // hits are needed.
    EXPECT_TRUE(brick->hp == 2 || brick->hp == 4 || brick->hp == 6 || brick->hp == 8);
    brick->OnRefreshCreep(2);
    map->BrickChangeCreep(brick->mapIndex, 2);
  });
  // 100 plus 2 hits left; the first hit below brings it to 101, and the second hands the brick to
  // its hitter as index plus 1.
  EXPECT_EQ(StatusAt(*server, 4, -6), 102);
  EXPECT_EQ(brick->gameObject().layer(), Layer::Get().pBrick);
  server->In([&] { brick->BrickOnHit(pa); });
  EXPECT_EQ(StatusAt(*server, 4, -6), 101);
  EXPECT_EQ(brick->_playerId, -1);
  server->In([&] { brick->BrickOnHit(pb); });
  EXPECT_EQ(StatusAt(*server, 4, -6), pb + 1);
  // The buff is random, so the three possible log lines are added up. The log has been open since
  // before the first hit, so a buff given for that one would make the sum 2.
  const size_t buffs = log.Count("加速", "server") + log.Count("Split", "server") + log.Count("ExtraBall", "server");
  EXPECT_EQ(buffs, 1u) << "one random buff for the last hitter, none for the first";
}

TEST_F(BattleMapTest, TheClientForecastsACreepHitThenFollowsTheServer) {
  Brick* onServer = BrickAt(*server, -2, 5);
  server->In([&] {
    onServer->OnRefreshCreep(2);
    map->BrickChangeCreep(onServer->mapIndex, 2);
  });
  match.Step(3);
  Brick* onClient = BrickAt(*a, -2, 5);
  ASSERT_EQ(onClient->hp, 2);
  EXPECT_EQ(onClient->text->text, "2");
  // Only the client's brick is hit here, so its count and label change before the server has been
  // told anything.
  a->In([&] { onClient->BrickOnHit(pa); });
  EXPECT_EQ(onClient->hp, 1);
  EXPECT_EQ(onClient->text->text, "1");
  EXPECT_EQ(onClient->_playerId, -1) << "a client never changes ownership";
  server->In([&] { onServer->BrickOnHit(pb); });  // the server says 1 too
  // A change to an unrelated brick travels along with the hit. The forecast brick must stay at 1
  // when the update arrives, not be lowered a second time.
  server->In([&] { map->OnBrickChange(BrickAt(*server, 0, 0)->mapIndex, pb); });
  match.Step(3);
  EXPECT_EQ(onClient->hp, 1);
  EXPECT_EQ(onClient->sprite->color, engine::Color::White()) << "creep bricks are drawn untinted";
}

TEST_F(BattleMapTest, ExplosionsCaptureStrictlyInsideTheirRadius) {
  server->In([&] { map->OnExplosion({0, 0, 0}, 3.0f, pa); });
  EXPECT_EQ(StatusAt(*server, 2, 2), pa + 1) << "squared distance 8 < 9";
  EXPECT_EQ(StatusAt(*server, 0, 2), pa + 1);
  EXPECT_EQ(StatusAt(*server, 3, 0), 0) << "squared distance 9 is not below 9";
  // Here the squared distance is 4 + 9 = 13, clearly outside.
  EXPECT_EQ(StatusAt(*server, 2, -3), 0);
}

TEST_F(BattleMapTest, BaseBlocksUseTheirTolerances) {
  server->In([&] { map->AddPlayerBase({0, 0, 0}, pa); });
  EXPECT_EQ(StatusAt(*server, 1, 1), pa + 1) << "exactly 1.0 away on both axes belongs to the block";
  EXPECT_EQ(StatusAt(*server, -1, 0), pa + 1);
  EXPECT_EQ(StatusAt(*server, 2, 0), 0);
  // A base block is three by three bricks, and adding one extends the player's list without
  // dropping the spawn base.
  EXPECT_EQ(map->playerBrickIndex[pa].size(), 9u + 9u) << "spawn base plus this one, appended";

  // Column 4 is 1.05 away, over the 1.0 allowed when adding a base, while column 6 at 0.95 is
  // taken.
  server->In([&] { map->AddPlayerBase({5.05f, 5.0f, 0}, pb); });
  EXPECT_EQ(StatusAt(*server, 4, 5), 0) << "1.05 away is outside the base block";
  // The same centre with the wider tolerance of 1.1 takes columns 4, 5 and 6, a full block of
  // nine.
  server->In([&] { map->OnMoveBase({5.05f, 5.0f, 0}, pb); });
  EXPECT_EQ(StatusAt(*server, 4, 5), pb + 1) << "but inside the 1.1 of a moved base";
  EXPECT_EQ(map->playerBrickIndex[pb].size(), 9u) << "OnMoveBase replaces the list";
}

TEST_F(BattleMapTest, CheckPosAvailableAllowsOwnBricksAndEmptyCellsOnly) {
  server->In([&] {
    // Sets up one brick of each kind side by side: own, another player's and creep, with (9, 6)
    // left neutral.
    map->OnBrickChange(BrickAt(*server, 6, 6)->mapIndex, pa);
    BrickAt(*server, 6, 6)->ChangePlayerId(pa, false);
    BrickAt(*server, 7, 6)->ChangePlayerId(pb, false);
    BrickAt(*server, 8, 6)->CreateCreep();
    // Positions need not be whole numbers: 6.2, 6.3 is less than half a cell from the brick at 6,
    // 6 on both axes.
    EXPECT_TRUE(map->CheckPosAvailable({6.2f, 6.3f}, pa)) << "own brick";
    EXPECT_FALSE(map->CheckPosAvailable({7, 6}, pa)) << "other player's brick";
    EXPECT_FALSE(map->CheckPosAvailable({8, 6}, pa)) << "creep brick";
    EXPECT_FALSE(map->CheckPosAvailable({9, 6}, pa)) << "neutral brick";
    EXPECT_TRUE(map->CheckPosAvailable({100, 100}, pa)) << "no brick at all";
  });
}

TEST_F(BattleMapTest, ClearPlayerBrickTurnsOnlyThatPlayersBricksNeutral) {
  server->In([&] {
    BrickAt(*server, 1, 1)->ChangePlayerId(pa, false);
    BrickAt(*server, 2, 1)->ChangePlayerId(pb, false);
    BrickAt(*server, 3, 1)->CreateCreep();
    map->ClearPlayerBrick(pa);
  });
  // Exactly zero, so the bricks of the player's spawn base were turned neutral as well.
  EXPECT_EQ(map->GetPlayerMapCapture(pa), 0.0f);
  EXPECT_EQ(StatusAt(*server, 2, 1), pb + 1);
  // Only a lower bound, because the creep brick's hit count is random.
  EXPECT_GT(StatusAt(*server, 3, 1), 100);
  // Aimed at the player who still owns a brick; the other one has none left, so clearing that one
  // would prove nothing.
  a->In([&] { a->gm().BattleMap->ClearPlayerBrick(pb); });
  EXPECT_EQ(StatusAt(*server, 2, 1), pb + 1) << "does nothing on a client";
}

TEST_F(BattleMapTest, CreepBricksLowerTheOwnersShareWithoutAHit) {
  const float before = map->GetPlayerMapCapture(pa);
  const engine::Vec3 base = a->gm().OwnerPlayer->BasePos.Value();
  // One to the right of the base centre lies inside the three by three spawn block, so the brick
  // turned into a creep was counted in this player's share.
  server->In([&] { BrickAt(*server, base.x + 1, base.y)->CreateCreep(); });
  EXPECT_LT(map->GetPlayerMapCapture(pa), before);
  EXPECT_EQ(a->gm().OwnerPlayer->energy.Value() > 0, true) << "no player hit";
}

TEST_F(BattleMapTest, TheClientRepaintsOnlyTheBricksWhoseStatusChanged) {
  match.Step(3);  // nothing pending
  BattleMap& clientMap = *a->gm().BattleMap;
  // Both counters only grow over the client map's life, so the test keeps their values from before
  // the change and compares differences.
  const uint64_t repaints = clientMap.RepaintCount();
  const uint64_t touched = clientMap.RepaintedBrickCount();
  server->In([&] {
    BrickAt(*server, 0, 3)->ChangePlayerId(pa, false);
    BrickAt(*server, 0, 4)->ChangePlayerId(pb, false);
    // Touched twice but counted once: the three bricks expected below are (0, 3), (0, 4) and (0,
    // 5).
    BrickAt(*server, 0, 4)->ChangePlayerId(pa, false);  // the same brick twice in one batch
    BrickAt(*server, 0, 5)->OnRefreshCreep(6);
    map->BrickChangeCreep(BrickAt(*server, 0, 5)->mapIndex, 6);
  });
  match.Step(3);
  EXPECT_GT(clientMap.RepaintCount(), repaints);
  EXPECT_LE(clientMap.RepaintCount() - repaints, 3u) << "at most one repaint per received batch";
  EXPECT_EQ(clientMap.RepaintedBrickCount() - touched, 3u) << "three bricks changed, of " << clientMap.BrickCount();

  // Frames without any change must leave the counter alone, which a full repaint on every frame
  // would not.
  const uint64_t idle = clientMap.RepaintedBrickCount();
  match.Step(5);
  EXPECT_EQ(clientMap.RepaintedBrickCount(), idle) << "no change, no repaint";

  // Beyond the counters, both clients must match the server brick by brick, so a repaint that
  // skipped a changed brick is caught here. The lists are compared by index and therefore need the
  // same order on every peer.
  for (Peer* client : {a, b}) {
    const auto& bricks = client->gm().Bricks();
    const auto& serverBricks = server->gm().Bricks();
    ASSERT_EQ(bricks.size(), serverBricks.size());
    for (size_t i = 0; i < bricks.size(); ++i) {
      ASSERT_EQ(bricks[i]->_playerId, serverBricks[i]->_playerId) << "brick " << i;
      ASSERT_EQ(bricks[i]->hp, serverBricks[i]->hp) << "brick " << i;
      ASSERT_EQ(bricks[i]->gameObject().layer(), serverBricks[i]->gameObject().layer()) << "brick " << i;
    }
  }
  EXPECT_EQ(BrickAt(*a, 0, 5)->text->text, "6");
  EXPECT_EQ(BrickAt(*a, 0, 4)->_playerId, pa);
}

TEST_F(BattleMapTest, AClientJoiningLatePaintsTheFieldItWasSpawnedWith) {
  server->In([&] {
    BrickAt(*server, 5, 3)->ChangePlayerId(pa, false);
    BrickAt(*server, 5, 4)->OnRefreshCreep(4);
    map->BrickChangeCreep(BrickAt(*server, 5, 4)->mapIndex, 4);
  });
  // Sends the changes out before the newcomer exists, so it cannot receive them as later updates
  // and has to paint them from the list that arrives with the map.
  match.Step(3);
  Peer& late = match.AddClient("late");
  ASSERT_TRUE(match.StepUntil([&] { return late.gm().OwnerPlayer && late.gm().BattleMap; }));
  match.Step(2);
  EXPECT_EQ(BrickAt(late, 5, 3)->_playerId, pa);
  EXPECT_EQ(BrickAt(late, 5, 4)->hp, 4);
  EXPECT_EQ(BrickAt(late, 5, 4)->text->text, "4");
}

// The status goes from 106 to the owner's value and on to 0 before anything is sent. The client
// still holds 6 hits and their label, so painting a neutral brick has to clear those too, not just
// the owner.
TEST_F(BattleMapTest, ACreepBrickTurnedNeutralWithinOneBatchIsPaintedNeutral) {
  Brick* onServer = BrickAt(*server, 9, 9);
  server->In([&] {
    onServer->OnRefreshCreep(6);
    map->BrickChangeCreep(onServer->mapIndex, 6);
  });
  match.Step(3);
  ASSERT_EQ(BrickAt(*a, 9, 9)->hp, 6);
  server->In([&] {
    onServer->ChangePlayerId(pa, false);  // captured ...
    onServer->ChangePlayerId(-1, false);  // ... and freed again, both before the next send
  });
  match.Step(3);
  Brick* onClient = BrickAt(*a, 9, 9);
  EXPECT_EQ(onClient->hp, 0);
  EXPECT_EQ(onClient->_playerId, -1);
  EXPECT_EQ(onClient->text->text, "");
  EXPECT_EQ(onClient->gameObject().layer(), Layer::Get().pBrick);
}

TEST(BattleMapCapture, CountsEveryBrickInTheDenominator) {
  MapLayout layout;
  // 200 bricks in rows of 20; index 45, for example, lands at (5, 2).
  for (int i = 0; i < 200; ++i) layout.bricks.push_back({static_cast<float>(i % 20), static_cast<float>(i / 20)});
  MatchHarness match(1, layout);
  Peer& server = match.StartServer();
  server.In([&] {
    BattleMap& map = *server.gm().BattleMap;
    int owned = 0;
    for (int i = 0; i < 200 && owned < 50; ++i) {
      // Skips bricks that already have a status, such as creeps scattered at the start. Exactly 50
      // are then owned, and 50 / 200 gives 0.25 only if the skipped ones still count in the total.
      if (map._bricksStatus[i] == 0) {
        map.OnBrickChange(i, 2);
        ++owned;
      }
    }
    EXPECT_FLOAT_EQ(map.GetPlayerMapCapture(2), 0.25f);
    EXPECT_EQ(map.CheckPlayerBrick(), -1) << "no base recorded yet";
  });
}

TEST(BattleMapLookups, AnswerAsAScanOfEveryBrickWouldOnAnyLayout) {
  // Bricks off the whole cells, two sharing a cell, one far out: the position questions narrow their
  // search by place, and must still answer exactly as a scan of every brick does.
  MapLayout layout;
  // A regular block of 10 by 6, to which the awkward positions are added.
  for (int i = 0; i < 60; ++i) layout.bricks.push_back({static_cast<float>(i % 10), static_cast<float>(i / 10)});
  // Lies exactly half a cell from four neighbours, where the strict comparison decides.
  layout.bricks.push_back({2.5f, 2.5f});
  // This brick and the next are 0.25 apart on both axes, so one position can match both and the
  // order of the list decides which is returned.
  layout.bricks.push_back({3.25f, 7.75f});
  layout.bricks.push_back({3.0f, 7.5f});
  layout.bricks.push_back({-400.0f, 1000.0f});
  MatchHarness match(2, layout);
  Peer& server = match.StartServer();
  server.In([&] {
    BattleMap& map = *server.gm().BattleMap;
    std::vector<Brick*>& bricks = server.gm().Bricks();
    // Cycles through neutral, player 0 and player 1, so neighbouring bricks differ and picking the
    // wrong one shows.
    for (size_t i = 0; i < bricks.size(); ++i) map.OnBrickChange(static_cast<int>(i), static_cast<int>(i % 3) - 1);
    // The reference answer: every brick in the cell must belong to the player, and a cell without
    // bricks is available.
    auto scanAvailable = [&](engine::Vec2 at, int p) {
      for (Brick* b : bricks) {
        if (Util::CheckSameGrid(b->gameObject().position(), {at.x, at.y, 0}) && map._bricksStatus[b->mapIndex] != p + 1)
          return false;
      }
      return true;
    };
    // The first match in list order wins, which the faster lookup has to reproduce for bricks
    // sharing a cell.
    auto scanFirst = [&](engine::Vec2 at) -> Brick* {
      for (Brick* b : bricks) {
        if (Util::CheckSameGrid(b->gameObject().position(), {at.x, at.y, 0})) return b;
      }
      return nullptr;
    };
    // A failed ASSERT leaves only this lambda, so the loop below carries on with the next point.
    auto check = [&](engine::Vec2 at) {
      for (int p = 0; p < 2; ++p) ASSERT_EQ(map.CheckPosAvailable(at, p), scanAvailable(at, p)) << at.x << ", " << at.y;
      ASSERT_EQ(map.GetBrickFromPos({at.x, at.y, 0}), scanFirst(at)) << at.x << ", " << at.y;
    };
    // A fixed seed gives the same points on every run, so a failure can be repeated.
    engine::Random r(9);
    for (int i = 0; i < 4000; ++i) {
      // Quarter steps land exactly on the strict 0.5 edges of the same-cell test.
      check({static_cast<float>(r.Range(-8, 48)) * 0.25f, static_cast<float>(r.Range(-8, 48)) * 0.25f});
      check({r.Value() * 12.0f - 1.0f, r.Value() * 12.0f - 1.0f});
    }
    // Within half a cell of the far brick, which tests large and negative coordinates.
    check({-400.2f, 1000.3f});
    // Converting NaN to an integer is undefined in C++, so a lookup that turns coordinates into
    // cell numbers must handle it first, and still agree with the scan, which only compares.
    check({std::nanf(""), 1.0f});

    // A brick that moves is found where it went.
    bricks[5]->gameObject().SetPosition({20.0f, 20.0f, 0.0f});
    // A lookup that remembered where bricks stood at the start would miss this one.
    EXPECT_EQ(map.GetBrickFromPos({20.1f, 19.9f, 0}), bricks[5]);
    // The place it left, originally its cell at (5, 0), must no longer return it.
    check({5.0f, 0.0f});
  });
}

}  // namespace
}  // namespace skiprock::game
