#include "platform/uitk/package.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/engine/log.h"
#include "platform/uitk/button.h"
#include "platform/uitk/controller.h"
#include "platform/uitk/library.h"
#include "platform/uitk/list_view.h"
#include "platform/uitk/loader.h"
#include "platform/uitk/progress_bar.h"
#include "platform/uitk/text_field.h"
#include "platform/uitk/text_input.h"

namespace skiprock::uitk {
namespace {

using engine::Vec2;

// The tests below rely on details of this text: screen has seven direct children, hint is visible
// on page 1 alone, and the map gear describes page 1 but not page 0.
constexpr const char* kPackage = R"({
  "name": "Demo",
  "items": { "panel": "textures/ui/panel", "ball_1": "textures/ball/ball_1" },
  "components": {
    "big_button": {
      "type": "button", "size": [300, 100], "image": "panel", "slice": [10, 10, 10, 10],
      "children": [ { "name": "title", "type": "text", "anchor": "stretch", "fontSize": 40, "align": "center" } ]
    },
    "row": {
      "size": [400, 60],
      "children": [ { "name": "label", "type": "text" }, { "name": "icon", "type": "loader", "url": "ui://Demo/ball_1" } ]
    },
    "screen": {
      "size": [1920, 1080], "color": "#102030",
      "controllers": [ { "name": "zoom", "pages": ["normal", "big"] } ],
      "children": [
        { "name": "go", "component": "big_button", "anchor": "bottom-right", "pos": [-40, -40], "title": "开始" },
        { "name": "rows", "type": "list", "item": "ui://Demo/row", "lineGap": 10, "size": [400, 500] },
        { "name": "map", "type": "graph", "size": [200, 100],
          "gears": { "zoom": { "pages": { "1": { "size": [800, 400], "pos": [10, 10] } } } } },
        { "name": "hint", "type": "text", "text": "zoomed", "gears": { "zoom": { "visible": [1] } } },
        { "name": "name_field", "type": "input", "prompt": "host:port", "maxLength": 8 },
        { "name": "energy", "type": "progress", "max": 50, "value": 25, "size": [200, 20],
          "children": [ { "name": "bar", "color": "#ff0000" } ] },
        { "name": "auto", "type": "button", "mode": "check",
          "controllers": [ { "name": "button", "pages": ["off", "on"] } ] }
      ]
    }
  }
})";

struct PackageFixture : ::testing::Test {
  Library library;
  void SetUp() override { library.AddPackage(ParsePackage(kPackage, "demo.json")); }
};

TEST_F(PackageFixture, BuildsEveryKindWithItsNamedChildrenAndLooks) {
  std::unique_ptr<Node> screen = library.CreateObject("Demo", "screen");
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->name(), "screen");
  EXPECT_EQ(screen->look.color, engine::Color::FromBytes(0x10, 0x20, 0x30));

  auto* go = screen->FindChildAs<Button>("go");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->title(), "开始");  // the element's field over its component's child
  EXPECT_EQ(go->look.image, "textures/ui/panel");
  EXPECT_EQ(go->look.slice, (NineSlice{10, 10, 10, 10}));
  EXPECT_EQ(go->rect().sizeDelta, Vec2(300, 100));  // size from the component
  EXPECT_EQ(go->rect().anchorMin, Vec2(1, 1));      // placement from the element
  EXPECT_EQ(go->rect().anchoredPosition, Vec2(-40, -40));

  EXPECT_NE(screen->FindChildAs<ListView>("rows"), nullptr);
  EXPECT_NE(screen->FindChildAs<TextInput>("name_field"), nullptr);
  auto* energy = screen->FindChildAs<ProgressBar>("energy");
  ASSERT_NE(energy, nullptr);
  // 25 of 50 is 0.5, and the child named bar gets that share of the width: 0.5 x 200 = 100.
  EXPECT_FLOAT_EQ(energy->Fraction(), 0.5f);
  EXPECT_FLOAT_EQ(energy->FindChild("bar")->rect().Size().x, 100.0f);
}

TEST_F(PackageFixture, ListRowsComeFromThePoolBeforeNewOnesAreMade) {
  std::unique_ptr<Node> screen = library.CreateObject("Demo", "screen");
  auto& rows = screen->Child<ListView>("rows");
  for (int i = 0; i < 3; ++i) ASSERT_NE(rows.AddItemFromPool(), nullptr);
  EXPECT_EQ(rows.children()[2]->rect().anchoredPosition, Vec2(0, 140));  // 2 x (60 + 10)
  rows.RemoveChildrenToPool();
  EXPECT_EQ(rows.numItems(), 0u);
  EXPECT_EQ(rows.pooledCount(), 3u);
  // Three rows come back from the pool and the fourth has to be made, so 3 + 1 = 4 were made in
  // all although seven were added.
  for (int i = 0; i < 4; ++i) rows.AddItemFromPool();
  EXPECT_EQ(rows.madeCount(), 4u);
  EXPECT_EQ(rows.numItems(), 4u);
  // A row's loader resolved its address through the package.
  EXPECT_EQ(rows.children()[0]->Child<Loader>("icon").picture(), "textures/ball/ball_1");
}

TEST_F(PackageFixture, ControllerPagesSwitchVisibilityAndPlacementAndReturnToTheAuthoredOnes) {
  std::unique_ptr<Node> screen = library.CreateObject("Demo", "screen");
  Controller* zoom = screen->GetController("zoom");
  ASSERT_NE(zoom, nullptr);
  Node& map = *screen->FindChild("map");
  Node& hint = *screen->FindChild("hint");
  // Gears apply from the start: page 0 is selected before any call, and hint lists page 1 alone.
  EXPECT_FALSE(hint.visible());
  zoom->SetSelectedIndex(1);
  EXPECT_TRUE(hint.visible());
  EXPECT_EQ(map.rect().sizeDelta, Vec2(800, 400));
  EXPECT_EQ(map.rect().anchoredPosition, Vec2(10, 10));
  // The gear has no entry for page 0, so leaving page 1 must restore the size and position the
  // element was written with; map gives no pos, which leaves (0, 0).
  zoom->SetSelectedIndex(0);
  EXPECT_FALSE(hint.visible());
  EXPECT_EQ(map.rect().sizeDelta, Vec2(200, 100));
  EXPECT_EQ(map.rect().anchoredPosition, Vec2(0, 0));
  // The controller has two pages, so index 7 is ignored and the selection stays where it was.
  zoom->SetSelectedIndex(7);  // no such page
  EXPECT_EQ(zoom->selectedIndex(), 0);
}

TEST_F(PackageFixture, CheckButtonFlipsItsControllerBeforeTheClickCallback) {
  std::unique_ptr<Node> screen = library.CreateObject("Demo", "screen");
  auto& toggle = screen->Child<Button>("auto");
  // No page has index -1, so a callback that did not run cannot pass for one that saw a page.
  int pageSeen = -1;
  // Reading the page inside the callback is what proves the order: had the flip come after it, the
  // first click would see 0 instead of 1.
  toggle.OnClick([&] { pageSeen = toggle.GetController("button")->selectedIndex(); });
  toggle.OnPointerClick({});
  EXPECT_EQ(pageSeen, 1);
  toggle.OnPointerClick({});
  EXPECT_EQ(pageSeen, 0);
}

struct CountingView : Node {
  int constructed = 0;
  size_t childrenAtConstruct = 0;
  void OnConstruct() override {
    ++constructed;
    childrenAtConstruct = children().size();
  }
};

TEST_F(PackageFixture, AViewClassIsBuiltAsTheComponentAndItsHookRunsOnceTheChildrenExist) {
  // The factory supplies the root object; its children still come from the package.
  std::unique_ptr<Node> made = library.CreateObject("Demo", "screen", [] { return std::make_unique<CountingView>(); });
  auto* view = dynamic_cast<CountingView*>(made.get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->constructed, 1);
  // Direct children count, so title inside go and bar inside energy are left out.
  EXPECT_EQ(view->childrenAtConstruct, 7u);
}

TEST_F(PackageFixture, AMissingComponentIsNullAndAMissingChildAHiddenStandInEachReportedOnce) {
  engine::LogCapture log;
  // The same miss twice gives one log line, so code that keeps asking does not flood the log.
  EXPECT_EQ(library.CreateObject("Demo", "no_such"), nullptr);
  EXPECT_EQ(library.CreateObject("Demo", "no_such"), nullptr);
  EXPECT_EQ(library.CreateObject("Other", "screen"), nullptr);
  EXPECT_EQ(log.Count("has no component 'no_such'"), 1u);
  EXPECT_EQ(log.Count("no package 'Other'"), 1u);

  std::unique_ptr<Node> screen = library.CreateObject("Demo", "screen");
  TextField& missing = screen->Child<TextField>("text_timer");
  missing.SetText("still works");
  EXPECT_FALSE(missing.visible());
  EXPECT_EQ(&screen->Child<TextField>("text_timer"), &missing);
  // A child of the wrong kind is missing too: "go" is a button, not a list.
  screen->Child<ListView>("go").AddItemFromPool();
  EXPECT_EQ(log.Count("has no text field 'text_timer'"), 1u);
  EXPECT_EQ(log.Count("has no list 'go'"), 1u);
  DrawList drawn;
  screen->BuildDrawList(drawn);
  for (const DrawItem& item : drawn) EXPECT_NE(item.text, "still works");
}

TEST_F(PackageFixture, AnAddressThatNamesNoPictureShowsNothing) {
  EXPECT_EQ(library.ResolvePicture("ui://Demo/ball_1"), "textures/ball/ball_1");
  // Names must match whole; ball_1 being a prefix of ball_11 is not enough.
  EXPECT_EQ(library.ResolvePicture("ui://Demo/ball_11"), "");
  EXPECT_EQ(library.ResolvePicture("ui://Nope/ball_1"), "");
  // One slash short of a package address, so it gives nothing instead of passing through as the
  // plain path in the last line does.
  EXPECT_EQ(library.ResolvePicture("ui:/Demo"), "");
  EXPECT_EQ(library.ResolvePicture("textures/ui/x"), "textures/ui/x");
}

// Each malformed package names the file, the component and element, and the field.
TEST(PackageErrors, NameTheFileTheComponentAndTheField) {
  struct Case {
    const char* json;
    const char* expected;
  };
  // The error gives the way to a nested element as b/c and uses the position, #0, for one without
  // a name. The number 1e300 is valid JSON but too large for a float, where it would not stay
  // finite.
  const Case cases[] = {
      {R"({"name": "P", "components": {)", "p.json: malformed JSON"},
      {R"({"components": {}})", "p.json: field 'name'"},
      {R"({"name": "P", "components": {"a": {"colour": "#fff"}}})",
       "component 'a': field 'colour' is not a known field"},
      {R"({"name": "P", "components": {"a": {"children": [{"name": "b", "color": "red"}]}}})",
       "component 'a', element 'b': field 'color' must be \"#rrggbb\""},
      {R"({"name": "P", "components": {"a": {"children": [{"name": "b", "children": [{"name": "c", "size": [1]}]}]}}})",
       "component 'a', element 'b/c': field 'size' must be an array of two numbers"},
      {R"({"name": "P", "components": {"a": {"children": [{"type": "text"}]}}})",
       "component 'a', element '#0': field 'name' is missing"},
      {R"({"name": "P", "components": {"a": {"type": "slider"}}})", "field 'type' is not a known kind"},
      {R"({"name": "P", "components": {"a": {"image": "nothing"}}})", "field 'image' names no item"},
      {R"({"name": "P", "components": {"a": {"children": [{"name": "b", "component": "zz"}]}}})",
       "component 'a', element 'b': field 'component' names no component"},
      {R"({"name": "P", "components": {"a": {"children": [{"name": "b", "component": "a"}]}}})",
       "component 'a' contains itself"},
      {R"({"name": "P", "components": {"a": {"type": "list", "item": "ui://P/row"}}})",
       "field 'item' names no component"},
      {R"({"name": "P", "components": {"a": {"gears": {"z": {"pages": {"x": {}}}}}}})",
       "field 'gears.z.pages.x' must be keyed by a page number"},
      {R"({"name": "P", "components": {"a": {"pos": [1e300, 0]}}})", "field 'pos' must be a finite number"},
      {R"({"name": "P", "components": {"a": {"cover": [0, 9]}}})",
       "field 'cover' must be the picture's width and height"},
  };
  for (const Case& c : cases) {
    try {
      ParsePackage(c.json, "p.json");
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const PackageError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
      // Most expected texts leave out the file name, so it is checked for all rows here.
      EXPECT_TRUE(std::string(e.what()).starts_with("p.json")) << e.what();
    }
  }
}

TEST(PackageErrors, AFileThatCannotBeReadIsNamed) {
  // EXPECT_THROW checks the type but not the message, so the inner handler looks at the message
  // and throws the exception on to it.
  EXPECT_THROW(
      {
        try {
          LoadPackageFile("/nonexistent/ui.json");
        } catch (const PackageError& e) {
          EXPECT_NE(std::string(e.what()).find("/nonexistent/ui.json"), std::string::npos);
          throw;
        }
      },
      PackageError);
}

}  // namespace
}  // namespace skiprock::uitk
