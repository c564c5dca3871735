// A spectator's camera: a pinch zooms by the change of the fingers' spread and pans nothing, a
// drag pans, a tap on the mini-map jumps there and stops the following, and the view never goes
// past the field's edge (a field smaller than the view sits in its middle).
#include "ui/watch_camera.h"

#include <gtest/gtest.h>

#include "match_harness.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "ui/ui_battle_view.h"

namespace skiprock::ui {
namespace {

TEST(KeepOnField, StaysInsideAWideFieldAndCentresOnANarrowOne) {
  const FieldBox box{{-10.0f, -5.0f}, {10.0f, 5.0f}};
  struct Case {
    engine::Vec2 at, half, expected;
  };
  for (const Case& c : std::vector<Case>{
           {{0, 0}, {4, 2}, {0, 0}},        // inside
           {{9, 0}, {4, 2}, {6, 0}},        // past the right edge
           {{-30, -30}, {4, 2}, {-6, -3}},  // past the lower-left corner
           {{3, 3}, {12, 2}, {0, 3}},       // wider than the field: its middle
           {{-8, 40}, {4, 6}, {-6, 0}},     // taller than the field
       }) {
    const engine::Vec2 kept = KeepOnField(c.at, c.half, box);
    EXPECT_FLOAT_EQ(kept.x, c.expected.x) << c.at.x << "," << c.at.y;
    EXPECT_FLOAT_EQ(kept.y, c.expected.y) << c.at.x << "," << c.at.y;
  }
}

TEST(MiniMap, AWorldPointAndItsPlaceOnTheMiniMapAreOneAnother) {
  for (const engine::Vec2 p : {engine::Vec2{12.0f, -7.0f}, engine::Vec2{-31.0f, 39.0f}, engine::Vec2{0.0f, 0.0f}}) {
    const engine::Vec2 back = WorldAtMiniMap(MiniMapFraction({p.x, p.y, 0.0f}));
    EXPECT_NEAR(back.x, p.x, 1e-4f);
    EXPECT_NEAR(back.y, p.y, 1e-4f);
  }
  const engine::Vec2 corner = MiniMapFraction({-31.0f, 39.0f, 0.0f});
  EXPECT_FLOAT_EQ(corner.x, 0.0f);
  EXPECT_FLOAT_EQ(corner.y, 0.0f);
}

TEST(WatchCamera, APinchZoomsADragPansAJumpGoesThereAndAllStayOnTheField) {
  // 61 x 41 bricks: the field reaches 31.5 units either side and 21.5 up and down.
  game::testing::MatchHarness match(1, game::testing::SmallField(30, 20));
  game::testing::Peer& host = match.StartHost();
  match.StepUntil([&] { return host.gm().BattleMap != nullptr; }, 3.0f);
  const engine::Vec2 window{1280.0f, 720.0f};
  host.In([&] {
    engine::World& world = *host.world;
    engine::GameObject* object = world.mainCamera();
    ASSERT_NE(object, nullptr);
    auto* camera = object->GetComponent<engine::Camera>();
    ASSERT_NE(camera, nullptr);
    camera->orthographicSize = 20.0f;
    object->SetPosition({0.0f, 0.0f, object->position().z});
    WatchCamera spectator;
    spectator.following = false;

    // Two fingers from 100 to 200 pixels apart: twice as close, and nowhere else.
    spectator.OnPointerDown({1, {600.0f, 360.0f}, {}});
    spectator.OnPointerDown({2, {700.0f, 360.0f}, {}});
    spectator.OnDrag({2, {800.0f, 360.0f}, {}});
    spectator.Update(host.gm(), world, window);
    EXPECT_FLOAT_EQ(camera->orthographicSize, 10.0f);
    EXPECT_FLOAT_EQ(object->position().x, 0.0f);
    EXPECT_FLOAT_EQ(object->position().y, 0.0f);

    // One finger left: it pans the field along under it, 20 units per 720 pixels now.
    spectator.OnPointerUp({2, {800.0f, 360.0f}, {}});
    spectator.OnDrag({1, {672.0f, 360.0f}, {}});
    spectator.Update(host.gm(), world, window);
    EXPECT_NEAR(object->position().x, -2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(camera->orthographicSize, 10.0f);

    // A jump past the corner stops where the view still lies on the field.
    spectator.following = true;
    spectator.JumpTo({25.0f, 15.0f});
    spectator.Update(host.gm(), world, window);
    EXPECT_FALSE(spectator.following);
    EXPECT_NEAR(object->position().x, 31.5f - 10.0f * 1280.0f / 720.0f, 1e-3f);
    EXPECT_NEAR(object->position().y, 21.5f - 10.0f, 1e-3f);
  });
}

}  // namespace
}  // namespace skiprock::ui
