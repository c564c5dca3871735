// The screens' draw list on the real renderer: fills with round corners, tinted and nine-sliced
// pictures, text at its pixel size (Chinese included), rotation and clipping.
#include <gtest/gtest.h>

#include "offscreen_canvas.h"
#include "platform/render/ui_drawer.h"

namespace skiprock::render {
namespace {

using testing::OffscreenCanvas;
using testing::PixelAt;
using testing::Rgba;
using uitk::DrawItem;

// Black, so an untouched pixel reads as zero and LitHeight can tell text from background by
// brightness.
constexpr SDL_Color kBack{0, 0, 0, 255};

// Clip, rotation and the other fields keep their defaults; tests that need them set them on the
// returned item.
DrawItem Fill(uitk::Rect r, engine::Color c, float radius = 0.0f) {
  DrawItem item;
  item.kind = DrawItem::Kind::Fill;
  item.rect = r;
  item.color = c;
  item.cornerRadius = radius;
  return item;
}

// The colour stays at the item's default. LitHeight counts on it being bright in the red channel.
DrawItem Text(const std::string& text, uitk::Rect r, float px) {
  DrawItem item;
  item.kind = DrawItem::Kind::Text;
  item.rect = r;
  item.text = text;
  item.fontPx = px;
  item.hAlign = uitk::HAlign::Center;
  item.vAlign = uitk::VAlign::Middle;
  return item;
}

/// Rows between the first and the last row holding a lit pixel inside `r`.
int LitHeight(SDL_Surface* s, uitk::Rect r) {
  int top = -1, bottom = -1;
  for (int y = static_cast<int>(r.y); y < static_cast<int>(r.yMax()); ++y) {
    for (int x = static_cast<int>(r.x); x < static_cast<int>(r.xMax()); ++x) {
      // The threshold leaves out faint antialiased edges. One lit pixel is enough for a row, hence
      // the break.
      if (PixelAt(s, x, y).r > 128) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  // Both ends count: rows 40 to 57 give 18. With no lit row both are still -1, and the sum would
  // give 1 instead of 0.
  return top < 0 ? 0 : bottom - top + 1;
}

class UiDrawerTest : public ::testing::Test {
 protected:
  // Clears, draws the list with a fresh UiDrawer and reads the pixels back into `frame`, which the
  // tests then probe. A failed ASSERT leaves only this method, not the test that called it;
  // PixelAt answers a null frame with zeros.
  void Draw(const uitk::DrawList& list) {
    ASSERT_TRUE(canvas.ok());
    canvas.Clear(kBack);
    UiDrawer drawer(canvas.renderer(), *canvas.textures, canvas.text.get());
    drawer.Draw(list);
    drawn = drawer.lastDrawn();
    frame = canvas.window->ReadPixels();
    ASSERT_TRUE(frame);
  }
  OffscreenCanvas canvas;
  SurfaceHandle frame;
  int drawn = 0;
};

TEST_F(UiDrawerTest, FillsKeepTheirColourAndRoundTheirCorners) {
  Draw({Fill({100, 100, 200, 100}, engine::Color::FromBytes(200, 40, 60), 30.0f)});
  EXPECT_TRUE(PixelAt(frame.get(), 200, 150).Near({200, 40, 60}, 1)) << PixelAt(frame.get(), 200, 150);
  // The corner's arc is centred on (130, 130) with radius 30. This pixel is 28 away on both axes,
  // about 39.6 in all, so it lies outside the arc.
  EXPECT_TRUE(PixelAt(frame.get(), 102, 102).Near({0, 0, 0}, 1)) << "the corner is cut round";
  EXPECT_TRUE(PixelAt(frame.get(), 102, 150).Near({200, 40, 60}, 1)) << "the edge between the corners is whole";
  testing::SaveArtifact(frame.get(), "ui_fill");
}

TEST_F(UiDrawerTest, PicturesAreTintedAndTurnedAboutTheirPivot) {
  DrawItem brick;
  brick.kind = DrawItem::Kind::Image;
  brick.image = "textures/items/default_brick";
  brick.rect = {50, 50, 128, 128};
  brick.color = engine::Color::FromBytes(53, 103, 183);
  DrawItem bar = Fill({300, 200, 200, 20}, engine::Color::White());
  bar.rotation = 90.0f;  // about its middle: now 20 wide and 200 high around (400, 210)
  DrawItem missing = brick;
  missing.image = "textures/ui/not_there";
  Draw({brick, bar, missing});
  EXPECT_TRUE(PixelAt(frame.get(), 114, 114).Near({53, 103, 183}, 2)) << "the white picture takes the tint";
  // This point is covered only by the turned bar, which spans x 390 to 410 and y 110 to 310. The
  // next one, (320, 210), is covered only by the bar as it lay before turning.
  EXPECT_TRUE(PixelAt(frame.get(), 400, 140).Near({255, 255, 255}, 1));
  EXPECT_TRUE(PixelAt(frame.get(), 320, 210).Near({0, 0, 0}, 1));
  EXPECT_EQ(drawn, 2) << "a picture that is not there draws nothing";
  testing::SaveArtifact(frame.get(), "ui_images");
}

TEST_F(UiDrawerTest, NineSliceKeepsTheCornersAtTheirSize) {
  DrawItem panel;
  panel.kind = DrawItem::Kind::Image;
  panel.image = "textures/items/default_brick";
  panel.rect = {20, 20, 400, 64};
  // The panel starts at (20, 20) and its borders are 16 wide. The probes below fall in the middle
  // (20 in, 32 down), in the cut-off corner (1 in, 1 down) and in the left border (8 in, 20 down).
  panel.slice = {16, 16, 16, 16};
  Draw({panel});
  // Stretched, the 11-texel corner would grow to 70 pixels along x; sliced it stays small.
  EXPECT_TRUE(PixelAt(frame.get(), 40, 52).Near({255, 255, 255}, 1));
  EXPECT_TRUE(PixelAt(frame.get(), 21, 21).Near({0, 0, 0}, 20));
  EXPECT_GT(PixelAt(frame.get(), 28, 40).r, 150) << "the left edge is there right after the corner";
}

TEST_F(UiDrawerTest, TextIsDrawnAtItsPixelSizeInsideItsRectangle) {
  // The two bands do not overlap, so each text is measured on its own.
  const uitk::Rect small{0, 0, 640, 100}, large{0, 150, 640, 200};
  Draw({Text("剩余时间: 57", small, 24.0f), Text("剩余时间: 57", large, 48.0f)});
  ASSERT_NE(canvas.text, nullptr) << "the CJK font was not found";
  const int h24 = LitHeight(frame.get(), small), h48 = LitHeight(frame.get(), large);
  EXPECT_GT(h24, 14);
  // The cast avoids integer division: heights of 18 and 35 give 1.94, not 1. The tolerance covers
  // rounding to whole pixel rows.
  EXPECT_NEAR(static_cast<double>(h48) / h24, 2.0, 0.25) << "glyphs are made at the size shown, not scaled";
  testing::SaveArtifact(frame.get(), "ui_text");
}

TEST_F(UiDrawerTest, ClippingCutsEverythingOutsideTheClipRectangle) {
  DrawItem clipped = Fill({100, 100, 200, 100}, engine::Color::White());
  // The clip keeps only the left half of the fill, x 100 to 200, so 150 is lit and 250 is not.
  clipped.clip = {100, 100, 100, 100};
  Draw({clipped, Fill({400, 400, 10, 10}, engine::Color::White())});
  EXPECT_TRUE(PixelAt(frame.get(), 150, 150).Near({255, 255, 255}, 1));
  EXPECT_TRUE(PixelAt(frame.get(), 250, 150).Near({0, 0, 0}, 1));
  EXPECT_TRUE(PixelAt(frame.get(), 405, 405).Near({255, 255, 255}, 1)) << "the next item is not clipped";
}

}  // namespace
}  // namespace skiprock::render
