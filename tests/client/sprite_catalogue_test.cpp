// The sprite catalogue on the real pictures: every key has its picture, the keys follow the
// scheme, and an unknown key is refused (an empty picture, logged) without stopping the frame.
#include <gtest/gtest.h>

#include "game/res/res_manager.h"
#include "game/rules/game_config.h"
#include "offscreen_canvas.h"
#include "platform/engine/log.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/render/frame_renderer.h"

namespace skiprock::game {
namespace {

using render::SurfaceHandle;
using render::testing::PixelAt;

// Checks the sprite table against real textures, pins how keys map to paths, then draws good and
// bad pictures side by side. The tests share one ResManager instance but only read it, so their
// order does not matter.
TEST(SpriteCatalogue, EveryEntryHasAPicture) {
  render::testing::OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  const ResManager& res = ResManager::Instance();
  for (const auto& [key, path] : res.SpritesCache) {
    EXPECT_NE(canvas.textures->Find(path), nullptr) << "key " << key << ": " << path;
  }
  // One entry per player for balls, one per player for characters, and three more. The exact count
  // also catches an entry that was added or lost.
  EXPECT_EQ(res.SpritesCache.size(), 2u * GameConfig::MaxPlayer + 3u);
  EXPECT_NE(canvas.textures->Find(res.creepSprite), nullptr);
  EXPECT_NE(canvas.textures->Find(res.defaultSprite), nullptr);
}

TEST(SpriteCatalogue, KeysFollowTheTypeTimesThousandScheme) {
  const ResManager& res = ResManager::Instance();
  // Addresses are compared, not text: both calls must reach the same stored string, under 2 * 1000
  // + 1.
  EXPECT_EQ(&res.GetPlayerSprite(SpriteType::Item, 1), &res.GetItemSprite(1)) << "both are key 2001";
  // Indexes start at 0 and file names at 1, so index 9 gives ball_10.
  EXPECT_EQ(res.GetPlayerSprite(SpriteType::Ball, 9), "textures/ball/ball_10");
  EXPECT_EQ(res.GetPlayerSprite(SpriteType::Character, 0), "textures/character/ui_character_1");
  EXPECT_EQ(res.GetCreepSprite(), "textures/items/ui_battle_wall");
}

TEST(SpriteCatalogue, AnUnknownKeyIsRefusedAndTheFrameStillDraws) {
  const ResManager& res = ResManager::Instance();
  engine::LogCapture log;
  EXPECT_EQ(res.GetPlayerSprite(SpriteType::Ball, GameConfig::MaxPlayer), "");
  EXPECT_EQ(res.GetItemSprite(3), "");
  EXPECT_EQ(res.GetPlayerSprite(SpriteType::Character, -1), "");
  // Counted before the drawing below, which looks up an unknown key once more and would raise the
  // total to four.
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "not found"), 3u) << "each refusal is logged";

  // An empty picture, or one that does not exist, draws nothing; the sprites around it still draw.
  render::testing::OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  engine::World world;
  engine::World::Scope scope(world);
  // Each sprite is 2 units wide and they stand 3 apart, covering -4..-2, -1..1 and 2..4. They
  // never overlap, so a pixel at one centre tells about that sprite alone.
  auto add = [&](const std::string& picture, float x) {
    engine::GameObject* go = world.CreateObject(picture);
    go->SetPosition({x, 0.0f, 0.0f});
    auto* s = go->AddComponent<engine::SpriteRenderer>();
    s->sprite = picture;
    s->size = {2.0f, 2.0f};
  };
  add("textures/ball/ball_11", -3.0f);
  add(res.GetPlayerSprite(SpriteType::Ball, GameConfig::MaxPlayer), 0.0f);
  add(res.defaultSprite, 3.0f);
  render::FrameRenderer frames(canvas.renderer(), *canvas.textures, canvas.text.get());
  frames.Draw(world, canvas.size());
  SurfaceHandle frame = canvas.window->ReadPixels();
  const engine::Vec2 drawn = frames.view().ToScreen({3.0f, 0.0f});
  // Backdrop colour at both centres shows that neither bad picture left a placeholder behind.
  for (float x : {-3.0f, 0.0f}) {
    const engine::Vec2 missing = frames.view().ToScreen({x, 0.0f});
    EXPECT_TRUE(PixelAt(frame.get(), static_cast<int>(missing.x), static_cast<int>(missing.y))
                    .Near(render::testing::Rgba::Of(render::FrameRenderer::kBackdrop), 1));
  }
  // White here proves that the valid sprite, added after the two bad ones, was still drawn.
  EXPECT_TRUE(PixelAt(frame.get(), static_cast<int>(drawn.x), static_cast<int>(drawn.y)).Near({255, 255, 255}, 1));
}

}  // namespace
}  // namespace skiprock::game
