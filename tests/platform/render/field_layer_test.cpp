// The field picture is painted once and afterwards only where a static sprite changed.
#include <gtest/gtest.h>

#include <vector>

#include "offscreen_canvas.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/render/field_layer.h"
#include "platform/render/view_transform.h"
#include "platform/render/world_renderer.h"

namespace skiprock::render {
namespace {

using testing::PixelAt;
using testing::Rgba;

// A field of 10 by 10 static bricks centred on whole coordinates, plus one sprite that is not
// static. Sync paints changed cells into the field's picture; At and CellCentre only draw that
// picture and read it back, so a test must call Sync before a change can show in a pixel.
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
        // Bricks are stored row by row, so cell (x, y) is at index y * 10 + x: bricks[33] is (3,
        // 3) and bricks[34] is (4, 3).
        bricks.push_back(s);
      }
    }
    // isStatic is left unset here, so this sprite must not add to the 100 cells that the first
    // Sync reports.
    auto* ball = world.CreateObject("ball")->AddComponent<engine::SpriteRenderer>();
    ball->sprite = "textures/ball/ball_1";
  }

  Rgba CellCentre(int x, int y) { return At({static_cast<float>(x), static_cast<float>(y)}); }
  Rgba At(engine::Vec2 point) {
    canvas.Clear({0, 0, 0, 255});
    // At 40 pixels per unit the field covers 400 by 400 pixels around the middle of the 640 by 480
    // canvas. Clearing first keeps an earlier drawing from showing through.
    const ViewTransform view{{4.5f, 4.5f}, 40.0f, canvas.size()};
    field.Draw(view);
    SurfaceHandle frame = canvas.window->ReadPixels();
    const engine::Vec2 p = view.ToScreen(point);
    return PixelAt(frame.get(), static_cast<int>(p.x), static_cast<int>(p.y));
  }

  testing::OffscreenCanvas canvas;
  engine::World world;
  std::vector<engine::SpriteRenderer*> bricks;
  // Built from the canvas's renderer and textures, so it has to be declared after the canvas;
  // members are destroyed in reverse order, which lets the field go first.
  FieldLayer field{canvas.renderer(), *canvas.textures};
};

TEST_F(FieldLayerTest, PaintsEverythingOnceThenOnlyWhatChanged) {
  EXPECT_EQ(field.Sync(world, 32), 100) << "only the static sprites, all of them";
  EXPECT_EQ(field.Sync(world, 32), 0);
  EXPECT_TRUE(CellCentre(3, 3).Near({148, 199, 127}, 2));

  // Three kinds of change in one row: a new colour, a new picture with a new colour, and an object
  // switched off.
  bricks[33]->color = engine::Color::FromBytes(90, 52, 153);
  bricks[34]->sprite = "textures/items/ui_battle_wall";
  bricks[34]->color = engine::Color::White();
  bricks[35]->gameObject().SetActive(false);
  // The three cells and their eight other neighbours, whose edges towards them may change.
  EXPECT_EQ(field.Sync(world, 32), 11);
  // Only cells sharing a side count as neighbours: three above, three below and one at each end
  // make eight. Diagonal ones such as (2, 2) stay as they were.
  EXPECT_EQ(field.lastUploads(), 11) << "only those cells go to the texture";
  EXPECT_EQ(field.Sync(world, 32), 0);
  EXPECT_EQ(field.lastUploads(), 0);
  EXPECT_TRUE(CellCentre(3, 3).Near({90, 52, 153}, 2)) << CellCentre(3, 3);
  EXPECT_TRUE(CellCentre(5, 3).Near(Rgba::Of(FieldLayer::kGrout), 1)) << "a hidden sprite leaves its cell empty";
  EXPECT_TRUE(CellCentre(2, 3).Near({148, 199, 127}, 2)) << "neighbours untouched";
}

TEST_F(FieldLayerTest, ADarkEdgeRunsWhereTwoColoursOfOnePictureMeet) {
  const Rgba border = Rgba::Of(FieldLayer::kBorder);
  bricks[33]->color = engine::Color::FromBytes(78, 160, 81);  // a green close to the neutral field's
  // Cells (3, 3) and (4, 3) now form one green territory, with its left edge at x = 2.5 and no
  // edge inside it at x = 3.5.
  bricks[34]->color = bricks[33]->color;
  field.Sync(world, 32);
  // Just inside each side of the edge between (2,3) neutral and (3,3) green, a dark line.
  EXPECT_TRUE(At({2.47f, 3.0f}).Near(border, 4)) << At({2.47f, 3.0f});
  // A sample 0.03 units from the edge is 0.96 of a texel at 32 texels per cell, so it falls in the
  // outermost texel of its cell.
  EXPECT_TRUE(At({2.53f, 3.0f}).Near(border, 4)) << At({2.53f, 3.0f});
  EXPECT_TRUE(At({3.0f, 3.53f}).Near(border, 4)) << "above it too";
  EXPECT_FALSE(At({3.5f, 3.0f}).Near(border, 4)) << "none between two cells of one colour";
  EXPECT_FALSE(At({6.5f, 6.0f}).Near(border, 4)) << "nor in the neutral field";
  // The territory shrinks back: the edge goes with it, on the neighbour's side too.
  bricks[33]->color = bricks[32]->color;
  // Cell (2, 3) did not change itself, yet its side of the old edge must be repainted, which is
  // why a change also spreads to the neighbours.
  field.Sync(world, 32);
  EXPECT_FALSE(At({2.47f, 3.0f}).Near(border, 4));
  EXPECT_TRUE(At({3.47f, 3.0f}).Near(border, 4)) << "now between (3,3) and (4,3)";
}

TEST_F(FieldLayerTest, ANewCellSizeRepaintsTheWholeField) {
  field.Sync(world, 32);
  // No sprite changed between the two calls; the cell size alone makes all 100 cells stale.
  EXPECT_EQ(field.Sync(world, 16), 100);
  EXPECT_EQ(field.cellPixels(), 16);
  EXPECT_EQ(field.size(), (engine::Vec2{10.0f, 10.0f}));
  // Size and origin are in world units and do not depend on the texels. Cells are centred on whole
  // numbers, so the field begins half a unit before 0.
  EXPECT_EQ(field.origin(), (engine::Vec2{-0.5f, -0.5f}));
}

}  // namespace
}  // namespace skiprock::render

namespace skiprock::render {
namespace {

TEST(FieldCellPixels, FollowsTheZoomInStepsOfEightUpToTheChosenDetail) {
  struct Case {
    float pixelsPerUnit;
    int maxTexels;
    int expected;
  };
  // The zoom is rounded up to a multiple of 8, so 17 and 20 both give 24, then held between 16 and
  // the smaller of maxTexels and 64. The floor wins over the limit: a maxTexels of 0 still gives
  // 16, while one of 200 gives 64.
  for (const Case& c : {Case{10.0f, 64, 16}, Case{17.0f, 64, 24}, Case{100.0f, 64, 64}, Case{100.0f, 32, 32},
                        Case{20.0f, 32, 24}, Case{100.0f, 16, 16}, Case{100.0f, 200, 64}, Case{100.0f, 0, 16}}) {
    EXPECT_EQ(FieldCellPixels(c.pixelsPerUnit, c.maxTexels), c.expected) << c.pixelsPerUnit << " " << c.maxTexels;
  }
}

}  // namespace
}  // namespace skiprock::render
