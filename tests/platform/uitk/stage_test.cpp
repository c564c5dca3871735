/*
 * Drives a whole Stage the way a frame loop does: pointer events, keys and text go into an
 * InputState, Update hands them to the element tree, and the tests look at callbacks, focus,
 * windows and the draw list. Elements are laid out in units of a 1920 x 1080 design while input
 * and draw items are in window pixels, so expected numbers carry the stage's scale. Tests that
 * need another window shape resize the fixture's.
 */
#include "platform/uitk/stage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uitk/button.h"
#include "platform/uitk/popup_window.h"
#include "platform/uitk/text_input.h"

namespace skiprock::uitk {
namespace {

using engine::PointerEvent;
using engine::PointerPhase;
using engine::Vec2;

// The pivot equals the anchor, so position is the distance between matching corners of element and
// parent: anchor (0, 1) with (20, -20) puts the lower-left corner 20 units in from the left and 20
// up from the bottom.
Node* Pinned(Node& parent, const char* name, Vec2 anchor, Vec2 position, Vec2 size) {
  Node* node = parent.Add<Node>(name);
  node->rect().anchorMin = node->rect().anchorMax = node->rect().pivot = anchor;
  node->SetPosition(position);
  node->SetSize(size);
  return node;
}

struct StickRecorder : PointerHandler {
  std::vector<std::string> seen;
  void OnPointerDown(const PointerEventData&) override { seen.push_back("down"); }
  void OnDrag(const PointerEventData&) override { seen.push_back("drag"); }
  void OnPointerUp(const PointerEventData&) override { seen.push_back("up"); }
};

// A 1280 x 720 window: two thirds of a pixel per design unit.
struct StageFixture : ::testing::Test {
  Stage stage;
  engine::InputState input;
  void SetUp() override { stage.SetWindowSize({1280, 720}); }
  void Tap(Vec2 pixel, int id = 0) {
    input.PushPointer({id, PointerPhase::Down, pixel});
    input.PushPointer({id, PointerPhase::Up, pixel});
    stage.Update(0.016f, input);
  }
};

TEST_F(StageFixture, AButtonDrawnAboveAStickAreaTakesThePressAndTheStickKeepsItsOwn) {
  StickRecorder stick;
  Node* area = Pinned(stage.root(), "stick_area", {0, 1}, {0, 0}, {960, 540});  // lower-left quarter
  area->SetPointerHandler(&stick);
  int clicks = 0;
  Node* back = Pinned(stage.root(), "btn", {0, 1}, {20, -20}, {200, 100});
  back->OnClick([&] { ++clicks; });

  // The button's centre in pixels, about (80, 673.3). It also lies in the stick area, which covers
  // x 0 to 640 and y 360 to 720, so draw order decides.
  Tap({(20 + 100) * 2.0f / 3, 720 - (20 + 50) * 2.0f / 3});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(stick.seen.empty());

  input.PushPointer({1, PointerPhase::Down, {400, 500}});
  input.PushPointer({1, PointerPhase::Move, {1200, 100}});  // dragged off the area: still the stick's
  input.PushPointer({1, PointerPhase::Up, {1200, 100}});
  stage.Update(0.016f, input);
  EXPECT_EQ(stick.seen, (std::vector<std::string>{"down", "drag", "up"}));
  EXPECT_EQ(clicks, 1);
}

TEST_F(StageFixture, HiddenAndDisabledElementsAreNotHitAndAWindowShieldsTheViewsBelow) {
  int clicks = 0;
  Node* button = Pinned(stage.root(), "btn", {0.5f, 0.5f}, {0, 0}, {400, 200});
  button->OnClick([&] { ++clicks; });
  const Vec2 middle{640, 360};
  button->SetVisible(false);
  Tap(middle);
  button->SetVisible(true);
  button->SetEnabled(false);
  Tap(middle);
  EXPECT_EQ(clicks, 0);
  button->SetEnabled(true);
  Tap(middle);
  EXPECT_EQ(clicks, 1);

  PopupWindow window;
  // Without animation the window appears and goes at once, so no extra updates are needed before
  // the taps.
  window.animationSeconds = 0;
  window.Show(stage);
  Tap(middle);
  EXPECT_EQ(clicks, 1);
  window.Hide();
  Tap(middle);
  EXPECT_EQ(clicks, 2);
}

struct CountingWindow : PopupWindow {
  int inits = 0;
  int hides = 0;
  void OnInit() override {
    ++inits;
    SetContentPane(std::make_unique<Node>("pane"));
  }
  void OnHide() override { ++hides; }
};

TEST_F(StageFixture, AWindowInitialisesOnceAndStaysShowingUntilItsHideAnimationEnds) {
  CountingWindow window;
  window.Show(stage);
  window.Show(stage);
  EXPECT_EQ(window.inits, 1);
  EXPECT_EQ(stage.windows().size(), 1u);
  for (int i = 0; i < 20; ++i) stage.Update(0.02f, input);
  EXPECT_FLOAT_EQ(window.alpha, 1.0f);

  window.Hide();
  window.Hide();  // already hiding
  // OnHide runs when hiding begins, while the window still counts as showing until the animation
  // is over.
  EXPECT_EQ(window.hides, 1);
  EXPECT_TRUE(window.isShowing());
  for (int i = 0; i < 20; ++i) stage.Update(0.02f, input);
  EXPECT_FALSE(window.isShowing());
  EXPECT_TRUE(stage.windows().empty());
  window.Hide();
  EXPECT_EQ(window.hides, 1);
}

TEST_F(StageFixture, ContentScaleKeepsTheWholeDesignOnScreenAtEveryShape) {
  // The scale is the smaller of width / 1920 and height / 1080: 1024 x 768 gives 0.533 and 0.711,
  // so 0.533. Row order matters, since the window without area expects the 2/3 left by the row
  // before it.
  struct Case {
    Vec2 window;
    float scale;
  };
  // A window without area (minimised) keeps the last scale.
  for (const Case& c : {Case{{1920, 1080}, 1.0f}, Case{{1024, 768}, 1024.0f / 1920}, Case{{2400, 1080}, 1.0f},
                        Case{{1280, 720}, 2.0f / 3}, Case{{0, 0}, 2.0f / 3}}) {
    stage.SetWindowSize(c.window);
    EXPECT_FLOAT_EQ(stage.scale(), c.scale) << c.window.x << "x" << c.window.y;
  }
  // A corner button stays in its corner of a 4:3 window; a full-screen element covers it.
  stage.SetWindowSize({1024, 768});
  Node* corner = Pinned(stage.root(), "corner", {1, 1}, {-40, -40}, {200, 100});
  const Rect r = corner->rect().ScreenRect();
  EXPECT_NEAR(r.xMax(), 1024 - 40 * stage.scale(), 1e-3);
  EXPECT_NEAR(r.yMax(), 768 - 40 * stage.scale(), 1e-3);
  Node* full = stage.root().Add<Node>("full");
  // At this scale the design is 576 pixels high (1080 x 0.533), yet the element must fill all 768.
  full->MakeFullScreen();
  EXPECT_EQ(full->rect().ScreenRect(), (Rect{0, 0, 1024, 768}));
}

TEST_F(StageFixture, DrawItemsAreInWindowPixelsBackToFrontWithAlphaAndClip) {
  Node* panel = Pinned(stage.root(), "panel", {0, 0}, {0, 0}, {600, 300});
  panel->look.color = {1, 0, 0, 1};
  panel->alpha = 0.5f;
  panel->clipChildren = true;
  auto* label = panel->Add<TextField>("label");
  label->SetText("剩余时间：600");
  label->fontSize = 48;
  DrawList list;
  stage.BuildDrawList(list);
  // The panel's fill comes before its child's text. The scale of 2/3 turns 600 x 300 into 400 x
  // 200 and a 48 font into 32, and the text is clipped to the panel's rectangle.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].kind, DrawItem::Kind::Fill);
  EXPECT_EQ(list[0].rect, (Rect{0, 0, 400, 200}));
  EXPECT_FLOAT_EQ(list[0].color.a, 0.5f);
  EXPECT_EQ(list[1].kind, DrawItem::Kind::Text);
  EXPECT_FLOAT_EQ(list[1].fontPx, 32.0f);
  EXPECT_EQ(list[1].clip, (Rect{0, 0, 400, 200}));
}

TEST_F(StageFixture, ACoveringPictureKeepsItsShapeAndIsCutAtTheWindowOfAnotherShape) {
  Node* bg = stage.root().Add<Node>("bg");
  bg->MakeFullScreen();
  bg->look.image = "textures/ui/bg_main";
  bg->look.color = engine::Color::White();
  bg->look.coverAspect = 16.0f / 9.0f;
  stage.SetWindowSize({1024, 768});
  DrawList list;
  stage.BuildDrawList(list);
  ASSERT_EQ(list.size(), 1u);
  // 16:9 is wider than the 4:3 window, so the height fits and the width becomes 1365.3, about 171
  // pixels too many on either side. The rectangle keeps that full width; the clip does the
  // cutting.
  EXPECT_FLOAT_EQ(list[0].rect.height, 768.0f);
  EXPECT_FLOAT_EQ(list[0].rect.width, 768.0f * 16 / 9);
  EXPECT_FLOAT_EQ(list[0].rect.center().x, 512.0f);
  EXPECT_EQ(list[0].clip, (Rect{0, 0, 1024, 768}));
}

TEST_F(StageFixture, ATextInputTakesTypedTextOnlyWhileFocused) {
  auto* field = stage.root().Add<TextInput>("input");
  field->rect().anchorMin = field->rect().anchorMax = field->rect().pivot = {0, 0};
  field->SetSize({600, 90});
  field->maxLength = 6;
  field->SetText("1");
  // Text that arrives without focus is discarded, not kept for later: it does not turn up after
  // the tap below.
  input.AppendText("ignored");
  stage.Update(0.016f, input);
  EXPECT_EQ(field->text(), "1");

  Tap({100, 30});
  EXPECT_EQ(stage.focusedInput(), field);
  // With a limit of 6, the field's 1 leaves room for 2, 7, 中, 文 and x; y and z are dropped.
  input.AppendText("27\x01中文xyz");  // control bytes dropped, the limit counts characters
  stage.Update(0.016f, input);
  EXPECT_EQ(field->text(), "127中文x");
  input.SetKey(engine::Key::Backspace, true);
  stage.Update(0.016f, input);
  stage.Update(0.016f, input);  // held, not yet repeating
  EXPECT_EQ(field->text(), "127中文");
  input.SetKey(engine::Key::Backspace, false);
  stage.Update(0.016f, input);
  // Text is applied before the key: the limit lets in one more 中, giving 127中文中, and the press
  // takes it away again. The loop lasts 30 x 0.016 = 0.48 s, past the first repeat at 0.45 but
  // short of the second at 0.50, so one more character goes.
  input.AppendText("中文");
  input.SetKey(engine::Key::Backspace, true);
  stage.Update(0.016f, input);                               // one at the press...
  for (int i = 0; i < 30; ++i) stage.Update(0.016f, input);  // ...then repeats after 0.45 s, every 0.05 s
  EXPECT_EQ(field->text(), "127中");
  input.SetKey(engine::Key::Backspace, false);
  input.AppendText("\xE6\x96");  // a cut-off sequence is dropped
  stage.Update(0.016f, input);
  EXPECT_EQ(field->text(), "127中");

  Tap({1000, 600});  // elsewhere
  EXPECT_EQ(stage.focusedInput(), nullptr);
  EXPECT_FALSE(field->focused());
}

TEST_F(StageFixture, PerFrameHooksRunOnlyOnDisplayedElements) {
  struct Ticker : Node {
    int frames = 0;
    void OnUpdate(float) override { ++frames; }
  };
  Node* parent = stage.root().Add<Node>("parent");
  auto* ticker = parent->Add<Ticker>();
  stage.Update(0.016f, input);
  // Hiding the parent is enough to stop the child's hook, so the second update does not count.
  parent->SetVisible(false);
  stage.Update(0.016f, input);
  EXPECT_EQ(ticker->frames, 1);
}

}  // namespace
}  // namespace skiprock::uitk
