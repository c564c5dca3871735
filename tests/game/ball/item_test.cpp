// Items: their picture on every peer, pickup by balls (once, even by two balls in one step), the
// client's forecast and the reuse of its pooled copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ball_fixture.h"
#include "game/res/res_manager.h"
#include "platform/engine/log.h"
#include "platform/engine/presentation.h"

namespace skiprock::game::balltest {
namespace {

MapItem ItemOf(int brick, ItemType type) { return MapItem(static_cast<int16_t>(brick), static_cast<uint8_t>(type)); }

size_t ExactLines(const engine::LogCapture& log, const std::string& logger, const std::string& text) {
  size_t n = 0;
  for (const engine::LogLine& line : log.Lines()) n += line.logger == logger && line.text == text ? 1 : 0;
  return n;
}

class ItemMatch : public BallMatch {
 protected:
  Item* PlaceItem(MapItem value) {
    server_->In([&] { server_->gm().BattleMap->AddItemInMap(value); });
    auto& onMap = server_->gm().BattleMap->mapItemGo;
    auto it = onMap.find(value.Index);
    if (it == onMap.end()) return nullptr;
    GameObject* go = server_->world->Get(it->second);
    return go ? go->GetComponent<Item>() : nullptr;
  }
  std::map<int, ObjectId>& OnMap() { return server_->gm().BattleMap->mapItemGo; }
};

TEST_F(ItemMatch, ItemShowsThePictureOfItsTypeOnEveryPeer) {
  Start(Arena({{0.0f, 0.0f}}));
  Item* item = PlaceItem(ItemOf(0, ItemType::ExtraBall));
  ASSERT_NE(item, nullptr);
  match_->Step(2);
  Item* copy = CopyOn<Item>(*client_, *item);
  ASSERT_NE(copy, nullptr);
  const ResManager& res = ResManager::Instance();
  EXPECT_EQ(item->sprite->sprite, res.GetItemSprite(2));
  EXPECT_EQ(copy->sprite->sprite, res.GetItemSprite(2));
  EXPECT_EQ(copy->GetItemType(), ItemType::ExtraBall);
  EXPECT_EQ(copy->gameObject().position(), (Vec3{0.0f, 0.0f, 0.0f}));

  server_->In([&] { item->Setup(ItemOf(0, ItemType::SpeedUp)); });
  match_->Step(2);
  EXPECT_EQ(copy->sprite->sprite, res.GetItemSprite(0));

  // A type outside the table keeps the last picture on both sides, with a warning.
  engine::LogCapture log;
  server_->In([&] { item->Setup(MapItem(0, 9)); });
  match_->Step(2);
  EXPECT_EQ(copy->mapItem.Value(), MapItem(0, 9));
  EXPECT_EQ(copy->sprite->sprite, res.GetItemSprite(0));
  EXPECT_TRUE(log.Contains("item of unknown type 9", "server"));
  EXPECT_TRUE(log.Contains("item of unknown type 9", "client"));
}

TEST_F(ItemMatch, ItemTouchedByTwoBallsInOneStepIsTakenOnce) {
  Start(Arena({{0.0f, 0.0f}}));
  // The brick under the item is the balls' own: they pass over it and through the item.
  server_->In([&] { ServerBrick(0).ChangePlayerId(0, false); });
  Item* item = PlaceItem(ItemOf(0, ItemType::SpeedUp));
  ASSERT_NE(item, nullptr);
  const ObjectId itemId = item->gameObject().id();
  const net::NetworkObjectId netId = item->networkObject()->Id();
  match_->Step(3);
  ASSERT_NE(client_->net->FindSpawned(netId), nullptr);

  engine::LogCapture log;
  BallBase* left = Launch(0, {-2.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0);
  BallBase* right = Launch(0, {2.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, 0);
  ASSERT_TRUE(match_->StepUntil([&] { return !Alive(*server_, itemId); }, 1.0f));
  match_->Step(3);

  EXPECT_EQ(ExactLines(log, "server", "加速"), 1u);
  EXPECT_EQ(client_->ui.toasts, std::vector<std::string>{"加速"});
  EXPECT_TRUE(OnMap().empty());
  EXPECT_EQ(client_->net->FindSpawned(netId), nullptr);
  // Taking an item is a trigger overlap: no hit point lost, no rebound.
  EXPECT_EQ(left->hp.Value(), 20);
  EXPECT_EQ(right->hp.Value(), 20);
  EXPECT_GT(left->body->velocity().x, 0.0f);
  EXPECT_LT(right->body->velocity().x, 0.0f);
}

TEST_F(ItemMatch, ClientHidesATouchedItemAndItsPooledCopyComesBackTouchable) {
  Start(Arena({{0.0f, 0.0f}}));
  Item* item = PlaceItem(ItemOf(0, ItemType::Split));
  ASSERT_NE(item, nullptr);
  const ObjectId itemId = item->gameObject().id();
  BallBase* ball = Launch(0, {-4.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0);
  match_->Step(3);
  Item* copy = CopyOn<Item>(*client_, *item);
  BallBase* ballCopy = CopyOn<BallBase>(*client_, *ball);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(ballCopy, nullptr);

  // The client's forecast: hidden and untouchable there, nothing more.
  client_->In([&] { ballCopy->HitMapItem(*copy); });
  EXPECT_FALSE(copy->gameObject().activeSelf());
  EXPECT_FALSE(copy->collider->enabled());
  match_->Step(3);
  EXPECT_TRUE(Alive(*server_, itemId));
  EXPECT_EQ(OnMap().count(0), 1u);
  EXPECT_TRUE(client_->ui.toasts.empty());

  // The server's pickup: the buff, and the copy goes back to the client's pool.
  server_->In([&] { ball->HitMapItem(*item); });
  match_->Step(3);
  EXPECT_FALSE(Alive(*server_, itemId));
  EXPECT_EQ(client_->ui.toasts, std::vector<std::string>{"分裂"});
  EXPECT_FALSE(copy->IsSpawned());

  // Enough new items to cycle through the client's pool, so that this copy is handed out again.
  server_->In([&] {
    for (int i = 0; i < 24; ++i) server_->gm().BattleMap->AddItemInMap(ItemOf(0, ItemType::SpeedUp));
  });
  match_->Step(3);
  ASSERT_TRUE(copy->IsSpawned());
  EXPECT_TRUE(copy->gameObject().activeSelf());
  EXPECT_TRUE(copy->collider->enabled());
}

TEST_F(ItemMatch, ItemTakenByABallWhoseOwnerLeftGivesNoBuffAndLeavesTheMap) {
  Start(Arena({{0.0f, 0.0f}}), /*withClient=*/false);
  Item* item = PlaceItem(ItemOf(0, ItemType::Split));
  ASSERT_NE(item, nullptr);
  const ObjectId itemId = item->gameObject().id();
  BallBase* ball = Launch(0, {-4.0f, -3.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 6);
  engine::LogCapture log;
  server_->In([&] { ball->OnTriggerBegin(ContactWith(*ball, item->gameObject())); });
  EXPECT_FALSE(item->collider->enabled());
  match_->Step(1);
  EXPECT_FALSE(Alive(*server_, itemId));
  EXPECT_EQ(ExactLines(log, "server", "Split"), 0u);
  // The item is gone, so it no longer counts among the specials on the field.
  EXPECT_TRUE(OnMap().empty());
  EXPECT_EQ(server_->In([&] { return server_->gm().BattleMap->GetSpecialItemCount(); }), 0);
}

}  // namespace
}  // namespace skiprock::game::balltest
