/*
 * Checks the small records and enumerations of the game rules: constructor argument order, default
 * values, MapItem equality and hashing, and the numbers behind the enumerators. The tests work on
 * local values built from literals, so none depends on another. Equality and HashCode are tested
 * apart and then together through an unordered_set, which needs both to agree.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <unordered_set>

#include "game/rules/ball_config.h"
#include "game/rules/enums.h"
#include "game/rules/map_item.h"
#include "game/rules/player_config.h"
#include "game/rules/server_info.h"

namespace skiprock::game {
namespace {

using engine::Color;

// The arguments within a record differ from one another, so two swapped numbers or colours, which
// would still compile, fail here.
TEST(Records, ConstructorsTakeTheirArgumentsInTheDocumentedOrder) {
  const PlayerConfig player("Green", Color::FromBytes(1, 2, 3), Color::FromBytes(4, 5, 6));
  EXPECT_EQ(player.Name, "Green");
  EXPECT_EQ(player.BallColor, Color::FromBytes(1, 2, 3));
  EXPECT_EQ(player.BrickColor, Color::FromBytes(4, 5, 6));

  // (id, speed, hp, consume, launch, end): launch before end.
  const BallConfig ball(1, 2, 3, 4, 5, 6);
  EXPECT_EQ(ball.Id, 1);
  EXPECT_EQ(ball.Speed, 2);
  EXPECT_EQ(ball.Hp, 3);
  EXPECT_EQ(ball.Consume, 4);
  EXPECT_EQ(ball.Launch, 5);
  EXPECT_EQ(ball.End, 6);

  const MapItem item(5, 2);
  EXPECT_EQ(item.Index, 5);
  EXPECT_EQ(item.Type, 2);

  const ServerInfo server("10.0.0.7", 7777, 3, 42);
  EXPECT_EQ(server.Ip, "10.0.0.7");
  EXPECT_EQ(server.Port, 7777);
  EXPECT_EQ(server.Count, 3);
  EXPECT_EQ(server.Time, 42);
}

TEST(Records, DefaultServerInfoOffersNoServer) {
  const ServerInfo none;
  // A missing address is an empty optional, not an empty string, so callers can test has_value().
  EXPECT_FALSE(none.Ip.has_value());
  EXPECT_EQ(none.Port, 0);
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.Time, 0);
}

TEST(MapItem, EqualityComparesBothFields) {
  EXPECT_EQ(MapItem(5, 2), MapItem(5, 2));
  // Each unequal pair differs in one field, so a comparison that skipped that field would fail.
  EXPECT_NE(MapItem(5, 2), MapItem(5, 1));
  EXPECT_NE(MapItem(5, 2), MapItem(6, 2));
  EXPECT_EQ(MapItem(), MapItem(0, 0));
}

TEST(MapItem, HashIsIndexTimes397XorType) {
  // 5 * 397 = 1985, and 1985 ^ 2 sets the second lowest bit, giving 1987.
  EXPECT_EQ(MapItem(5, 2).HashCode(), 1987);
  // The index is widened with its sign: -1 * 397 = -397, and -397 ^ 3 = -400.
  EXPECT_EQ(MapItem(-1, 3).HashCode(), -400);
  // The product is 13008499 here, well within 32 bits.
  EXPECT_EQ(MapItem(32767, 255).HashCode(), (32767 * 397) ^ 255);

  // With no hasher argument the set relies on std::hash<MapItem>. The duplicate (5, 2) is dropped,
  // while (5, 1) stays because its type differs.
  std::unordered_set<MapItem> items{MapItem(5, 2), MapItem(5, 2), MapItem(5, 1)};
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(items.contains(MapItem(5, 1)));
}

TEST(Enumerations, AreThirtyTwoBitSignedWithTheirFixedValues) {
  static_assert(std::is_same_v<std::underlying_type_t<GameStatus>, int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<BallType>, int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<ItemType>, int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<SpriteType>, int32_t>);
  static_assert(std::is_same_v<std::underlying_type_t<UIName>, int32_t>);

  // Each pair holds the enumerator's number and the number it must keep, so reordering an
  // enumeration shows up here.
  const std::pair<int32_t, int32_t> values[] = {
      {static_cast<int32_t>(GameStatus::Playing), 2},   {static_cast<int32_t>(BallType::Heavy), 1},
      {static_cast<int32_t>(ItemType::ExtraBall), 2},   {static_cast<int32_t>(ItemType::Split), 1},
      {static_cast<int32_t>(SpriteType::Item), 2},      {static_cast<int32_t>(SpriteType::Character), 1},
      {static_cast<int32_t>(UIName::GameEndDialog), 2}, {static_cast<int32_t>(UIName::GameStartDialog), 3},
  };
  for (const auto& [actual, expected] : values) EXPECT_EQ(actual, expected);

  EXPECT_EQ(ToString(GameStatus::None), "None");
  EXPECT_EQ(ToString(GameStatus::Matching), "Matching");
  EXPECT_EQ(ToString(GameStatus::Playing), "Playing");
}

}  // namespace
}  // namespace skiprock::game
