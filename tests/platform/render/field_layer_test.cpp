// The field picture is painted once and afterwards only where a static sprite changed.
#include <gtest/gtest.h>

#include <vector>

#include "offscreen_canvas.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/render/field_layer.h"
#include "platform/render/view_transform.h"

namespace skiprock::render {
namespace {

using testing::PixelAt;
using testing::Rgba;

// Ten by ten static bricks centred on whole coordinates from 0 to 9, plus one ball that is not
// static. The tests count how many sprites a Sync paints and then look at single cells.
class FieldLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.ok());
    engine::World::Scope scope(world);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 10; ++x) {
        engine::GameObject* go = world.CreateObject("brick");
        go->SetPosition({static_cast<float>(x), static_cast<float>(y), 0.0f});
        auto* s = go->AddComponent<engine::SpriteRenderer>();
        s->sprite = "textures/items/default_brick";
        s->color = engine::Color::FromBytes(148, 199, 127);
        s->isStatic = true;
        // Filled row by row, so the brick at (x, y) is bricks[y * 10 + x]; bricks[33] is the one
        // at (3, 3).
        bricks.push_back(s);
      }
    }
    // isStatic is left alone here, so the ball must not show up in the counts that Sync returns.
    auto* ball = world.CreateObject("ball")->AddComponent<engine::SpriteRenderer>();
    ball->sprite = "textures/ball/ball_1";
  }

  // Draws the field alone on black, reads the frame back and picks the pixel where the cell's
  // centre lands. At 40 pixels a unit the ten cells take 400 pixels, which fits the canvas height
  // of 480.
  Rgba CellCentre(int x, int y) {
    canvas.Clear({0, 0, 0, 255});
    const ViewTransform view{{4.5f, 4.5f}, 40.0f, canvas.size()};
    field.Draw(view);
    SurfaceHandle frame = canvas.window->ReadPixels();
    const engine::Vec2 p = view.ToScreen({static_cast<float>(x), static_cast<float>(y)});
    return PixelAt(frame.get(), static_cast<int>(p.x), static_cast<int>(p.y));
  }

  testing::OffscreenCanvas canvas;
  engine::World world;
  std::vector<engine::SpriteRenderer*> bricks;
  // Declared after the canvas because it is built from the canvas's renderer and textures; members
  // are also destroyed in reverse, so it goes before them.
  FieldLayer field{canvas.renderer(), *canvas.textures};
};

TEST_F(FieldLayerTest, PaintsEverythingOnceThenOnlyWhatChanged) {
  EXPECT_EQ(field.Sync(world, 32), 100) << "only the static sprites, all of them";
  EXPECT_EQ(field.Sync(world, 32), 0);
  EXPECT_TRUE(CellCentre(3, 3).Near({148, 199, 127}, 2));

  // Three kinds of change in three cells: a new colour, a new picture with a new colour, and an
  // object switched off. Brick 34 changes two fields but counts once, which gives 3.
  bricks[33]->color = engine::Color::FromBytes(90, 52, 153);
  bricks[34]->sprite = "textures/items/ui_battle_wall";
  bricks[34]->color = engine::Color::White();
  bricks[35]->gameObject().SetActive(false);
  EXPECT_EQ(field.Sync(world, 32), 3);
  EXPECT_EQ(field.lastUploads(), 3) << "only the changed cells go to the texture";
  EXPECT_EQ(field.Sync(world, 32), 0);
  EXPECT_EQ(field.lastUploads(), 0);
  EXPECT_TRUE(CellCentre(3, 3).Near({90, 52, 153}, 2)) << CellCentre(3, 3);
  EXPECT_TRUE(CellCentre(5, 3).Near(Rgba::Of(FieldLayer::kGrout), 1)) << "a hidden sprite leaves its cell empty";
  EXPECT_TRUE(CellCentre(2, 3).Near({148, 199, 127}, 2)) << "neighbours untouched";
}

TEST_F(FieldLayerTest, ANewCellSizeRepaintsTheWholeField) {
  field.Sync(world, 32);
  // No sprite changed since the last call; the cell size alone forces all 100 to be painted again.
  EXPECT_EQ(field.Sync(world, 16), 100);
  EXPECT_EQ(field.cellPixels(), 16);
  EXPECT_EQ(field.size(), (engine::Vec2{10.0f, 10.0f}));
  // Bricks are one unit wide and centred on 0 to 9, so the field runs from -0.5 to 9.5 on both
  // axes.
  EXPECT_EQ(field.origin(), (engine::Vec2{-0.5f, -0.5f}));
}

}  // namespace
}  // namespace skiprock::render
