// Scattering creep bricks and items over the field, and the map's record of the items.
#include <gtest/gtest.h>

#include <set>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/map/item.h"
#include "game/player/player.h"
#include "match_harness.h"
#include "platform/engine/presentation.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Rows of 26 bricks, x from -13 to 12, y rising from -12. Integer division picks the row: brick 27
// is at (-12, -11). 650 bricks make 25 full rows.
MapLayout Grid(int count) {
  MapLayout layout;
  for (int i = 0; i < count; ++i)
    layout.bricks.push_back({static_cast<float>(i % 26 - 13), static_cast<float>(i / 26 - 12)});
  return layout;
}

// Brick indices that hold a special: creep status bytes and recorded items.
std::set<int> Specials(BattleMap& map) {
  std::set<int> at;
  for (int i = 0; i < map._bricksStatus.Count(); ++i) {
    // A creep brick's status byte is its hit points plus 100, so 104 is a creep with 4 left;
    // values up to 100 are no creep.
    if (map._bricksStatus[i] > 100) at.insert(i);
  }
  for (const auto& [index, item] : map.mapItemGo) at.insert(index);
  return at;
}

void ClearSpecials(Peer& server) {
  server.In([&] {
    BattleMap& map = *server.gm().BattleMap;
    for (Brick* b : server.gm().Bricks()) {
      if (b->hp == 0) continue;
      // Both sides are reset: the loop goes by the brick's hit points, while Specials goes by the
      // map's status bytes.
      b->OnRefreshCreep(0);
      map.OnBrickChange(b->mapIndex, -1);
    }
    // This drops the records, not the item objects they name.
    map.mapItemGo.clear();
  });
}

TEST(SpecialItems, OneSpecialPerBlockOf100AtTheStartAndOf200Later) {
  // 650 is no multiple of either block size, so the rest is covered too: six blocks of 100 or
  // three of 200, and in both cases the last 50 bricks get nothing.
  const MapLayout layout = Grid(650);
  for (uint64_t seed : {1u, 2u, 3u}) {
    MatchHarness match(seed, layout);
    Peer& server = match.StartServer();
    BattleMap& map = *server.gm().BattleMap;
    std::set<int> at = Specials(map);
    ASSERT_EQ(at.size(), 6u) << "seed " << seed;
    int block = 0;
    // The set runs in ascending order, so the block numbers must come out as 0, 1, 2 and so on.
    // Two specials in one block would repeat a number and fail.
    for (int i : at) EXPECT_EQ(i / 100, block++) << "one in each of 0-99 ... 500-599, none in 600-649";
    EXPECT_EQ(server.In([&] { return map.GetSpecialItemCount(); }), 6);

    ClearSpecials(server);
    server.In([&] { map.GenerateSpecialItem(false); });
    at = Specials(map);
    ASSERT_EQ(at.size(), 3u);
    block = 0;
    for (int i : at) EXPECT_EQ(i / 200, block++);
  }
}

TEST(SpecialItems, CreepHitPointsAndItemsLookRight) {
  MatchHarness match(5, Grid(650));
  Peer& server = match.StartServer();
  server.In([&] {
    BattleMap& map = *server.gm().BattleMap;
    for (Brick* b : server.gm().Bricks()) {
      if (b->hp == 0) continue;
      EXPECT_TRUE(b->hp == 2 || b->hp == 4 || b->hp == 6 || b->hp == 8);
      EXPECT_EQ(map._bricksStatus[b->mapIndex], b->hp + 100);
      // The status byte has to follow the new hit points; one left from the first choice would
      // fail the check below.
      b->CreateCreep();  // chosen again: fresh hit points, still creep
      EXPECT_GT(b->hp, 0);
      EXPECT_EQ(map._bricksStatus[b->mapIndex], b->hp + 100);
    }
    for (const auto& [index, id] : map.mapItemGo) {
      engine::GameObject* go = server.world->Get(id);
      ASSERT_NE(go, nullptr);
      const Item* item = go->GetComponent<Item>();
      EXPECT_EQ(item->mapItem.Value().Index, index);
      EXPECT_LE(item->mapItem.Value().Type, 2);
      EXPECT_EQ(go->position().xy(), server.gm().Bricks()[index]->gameObject().position().xy());
    }
  });
}

TEST(SpecialItems, TwoItemsOnOneBrickGiveOneBuff) {
  MatchHarness match(1, Grid(650));
  Peer& server = match.StartServer();
  server.In([&] {
    BattleMap& map = *server.gm().BattleMap;
    // Brick 42 may already hold an item from the start of the match, so the record is emptied
    // first.
    map.mapItemGo.clear();
    map.AddItemInMap(MapItem(42, 0));
    const engine::ObjectId first = map.mapItemGo.at(42);
    map.AddItemInMap(MapItem(42, 2));
    const engine::ObjectId second = map.mapItemGo.at(42);
    EXPECT_NE(first, second) << "the map keeps the later one";
    EXPECT_NE(server.world->Get(first), nullptr) << "the earlier stays on the field, off the record";
    const Item& a = *server.world->Get(first)->GetComponent<Item>();
    const Item& b = *server.world->Get(second)->GetComponent<Item>();
    // The record names the second item, yet the first is accepted: the brick index decides, not
    // the object. Taking it uses up the entry, so the other item finds none.
    EXPECT_TRUE(map.RemoveMapItem(a)) << "whichever is taken first yields the buff";
    EXPECT_FALSE(map.RemoveMapItem(b));
  });
}

TEST(SpecialItems, APlayersCellIsAvoidedAndAnAllTakenBlockGetsNoSpecial) {
  // Every brick of the only block lies under the host's base position.
  MapLayout layout;
  // All bricks share one position, so whichever index is drawn lies under the player.
  for (int i = 0; i < 100; ++i) layout.bricks.push_back({-25.0f, -11.0f});
  MatchHarness match(1, layout);
  // A host has a player of its own on the field, which a plain server lacks.
  Peer& host = match.StartHost();
  ASSERT_NE(host.gm().OwnerPlayer, nullptr);
  EXPECT_EQ(host.In([&] { return host.gm().BattleMap->GetSpecialItemCount(); }), 0)
      << "101 tries under a player: the block is skipped, not given to brick 0";
  // The brick is at (-25, -11). A player 0.2 and 0.3 away is on it; one 0.5 to the side no longer
  // is.
  EXPECT_TRUE(host.In([&] { return host.gm().BattleMap->CheckPlayerInIndex(0, {{-25.2f, -10.7f}}); }));
  EXPECT_FALSE(host.In([&] { return host.gm().BattleMap->CheckPlayerInIndex(0, {{-25.5f, -11.0f}}); }));
}

TEST(SpecialItems, ItemsReachClientsWithTheirKind) {
  MatchHarness match(3);
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return a.gm().OwnerPlayer != nullptr; }));
  match.Step(5);
  int seen = 0;
  for (engine::GameObject* root : a.world->roots()) {
    const Item* item = root->GetComponent<Item>();
    // Inactive or unspawned item objects in the client's world are not items on the field.
    if (item == nullptr || !root->activeSelf() || !item->IsSpawned()) continue;
    ++seen;
    EXPECT_FALSE(item->sprite->sprite.empty());
    const auto& record = server.gm().BattleMap->mapItemGo;
    EXPECT_TRUE(record.contains(item->mapItem.Value().Index));
  }
  // Together with the lookup above this works both ways: an item missing on the client, or two on
  // one brick, makes the count differ.
  EXPECT_EQ(seen, static_cast<int>(server.gm().BattleMap->mapItemGo.size()));
}

}  // namespace
}  // namespace skiprock::game
