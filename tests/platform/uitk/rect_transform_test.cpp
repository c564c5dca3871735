#include "platform/uitk/rect_transform.h"

#include <gtest/gtest.h>

namespace skiprock::uitk {
namespace {

using engine::Vec2;

void ExpectRect(const Rect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, w);
  EXPECT_FLOAT_EQ(r.height, h);
}

// A 1920 x 1080 design shown in a 960 x 540 window: every design unit is half a pixel.
struct Canvas : ::testing::Test {
  RectTransform root;
  void SetUp() override { root.SetCanvas({960, 540}, 0.5f); }
};

TEST_F(Canvas, PinnedElementSitsAtItsAnchorPlusOffset) {
  RectTransform button;
  button.SetParent(&root);
  button.anchorMin = button.anchorMax = {1, 1};  // bottom-right corner
  button.pivot = {1, 1};
  button.anchoredPosition = {-40, -20};
  button.sizeDelta = {200, 100};
  ExpectRect(button.ScreenRect(), (1920 - 40 - 200) * 0.5f, (1080 - 20 - 100) * 0.5f, 100, 50);
  EXPECT_FLOAT_EQ(button.Scale(), 0.5f);
}

TEST_F(Canvas, StretchedElementFollowsItsParentWithInsets) {
  RectTransform panel;
  panel.SetParent(&root);
  panel.anchorMin = {0, 0};
  panel.anchorMax = {1, 1};
  panel.pivot = {0.5f, 0.5f};
  panel.sizeDelta = {-100, -60};  // 50 and 30 design units in from every edge
  ExpectRect(panel.ScreenRect(), 25, 15, 910, 510);
  root.SetCanvas({1920, 1440}, 1.0f);  // a 4:3 window
  ExpectRect(panel.ScreenRect(), 50, 30, 1820, 1380);
}

TEST_F(Canvas, ScreenPointToLocalIsRelativeToThePivotInDesignUnits) {
  RectTransform stick;
  stick.SetParent(&root);
  stick.anchorMin = stick.anchorMax = {0, 0};
  stick.pivot = {0.5f, 0.5f};
  stick.anchoredPosition = {300, 700};
  stick.sizeDelta = {200, 200};
  Vec2 local;
  ASSERT_TRUE(stick.ScreenPointToLocal({150, 350}, &local));  // the pivot in pixels
  EXPECT_EQ(local, Vec2(0, 0));
  ASSERT_TRUE(stick.ScreenPointToLocal({200, 300}, &local));
  EXPECT_EQ(local, Vec2(100, -100));  // right and up on screen: y is negative
}

TEST_F(Canvas, LocalPositionRoundTripsThroughNestedParents) {
  RectTransform area;
  area.SetParent(&root);
  area.anchorMin = area.anchorMax = {0, 1};
  area.pivot = {0, 1};
  area.anchoredPosition = {0, 0};
  area.sizeDelta = {800, 600};
  RectTransform knob;
  knob.SetParent(&area);
  knob.anchorMin = knob.anchorMax = {0.5f, 0.5f};
  knob.pivot = {0.5f, 0.5f};
  knob.sizeDelta = {100, 100};
  // The area's pivot is its bottom-left corner; the knob's pivot sits at the area's centre.
  EXPECT_EQ(knob.LocalPosition(), Vec2(400, -300));
  knob.SetLocalPosition({100, -50});
  EXPECT_EQ(knob.LocalPosition(), Vec2(100, -50));
  EXPECT_EQ(knob.anchoredPosition, Vec2(-300, 250));
  ExpectRect(knob.ScreenRect(), (100 - 50) * 0.5f, (1080 - 50 - 50) * 0.5f, 50, 50);
}

TEST_F(Canvas, HiddenAncestorHidesTheWholeBranch) {
  RectTransform a, b;
  a.SetParent(&root);
  b.SetParent(&a);
  EXPECT_TRUE(b.VisibleInHierarchy());
  a.visible = false;
  EXPECT_FALSE(b.VisibleInHierarchy());
}

}  // namespace
}  // namespace skiprock::uitk
