#pragma once
// A UI package as authored: named components, each a tree of elements with their rectangles, looks
// and kinds, and the pictures ("items") that addresses "ui://<package>/<item>" name. Read from a
// JSON data file; every field is optional, so an element states only what differs from its kind's
// defaults (or from the component it is made of).
//
//   {
//     "name": "Skiprock",
//     "items": { "panel": "textures/ui/panel", "ball_1": "textures/ball/ball_1" },
//     "components": {
//       "main_view": {
//         "size": [1920, 1080],
//         "controllers": [{ "name": "mode", "pages": ["a", "b"] }],
//         "children": [
//           { "name": "btn_battle", "component": "button_big", "anchor": "bottom", "pos": [0, -120],
//             "title": "开始战斗", "gears": { "mode": { "visible": [0] } } }
//         ]
//       }
//     }
//   }
//
// Without an anchor an element sits at "pos" from its parent's top-left corner (anchors and pivot
// (0, 0)). Element fields: name, type (component | text | input | button | list | loader | graph | progress),
// component (another component of the package to build it from), anchor (top-left, top, top-right,
// left, center, right, bottom-left, bottom, bottom-right, stretch), anchorMin, anchorMax, pivot,
// pos, size, margin [left, top, right, bottom] (for stretched elements), rotation, visible, enabled,
// touchable, clip, alpha, color, image, slice, radius, cover [width, height], disabledColor, text, fontSize, textColor,
// align, valign, wrap, prompt, promptColor, maxLength, mode (common | check), selected, title, item,
// lineGap, url, fill (stretch | fit), max, value, gears, controllers, children.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/uitk/draw_list.h"
#include "platform/uitk/node.h"

namespace skiprock::uitk {

/// A package that cannot be used; what() names the file, the component and the field.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ElementKind { Component, Text, Input, Button, List, Loader, Graph, ProgressBar };

struct ControllerDef {
  std::string name;
  std::vector<std::string> pages;
  int selected = 0;
};

/// One element as authored; unset fields keep what the kind or the component gives.
struct ElementDef {
  std::string name;
  std::optional<ElementKind> kind;
  /// Built from this component of the same package first.
  std::string component;

  std::optional<engine::Vec2> anchorMin, anchorMax, pivot, position, size;
  std::optional<float> rotation, alpha;
  std::optional<bool> visible, enabled, touchable, clip;

  std::optional<engine::Color> color, disabledColor;
  /// A resource path, resolved from the package's items when the package is read.
  std::optional<std::string> image;
  std::optional<NineSlice> slice;
  std::optional<float> radius;
  /// The picture's width over height, for a picture that covers its rectangle.
  std::optional<float> coverAspect;

  std::optional<std::string> text, prompt;
  std::optional<float> fontSize;
  std::optional<engine::Color> textColor, promptColor;
  std::optional<HAlign> hAlign;
  std::optional<VAlign> vAlign;
  std::optional<bool> wrap;
  std::optional<int> maxLength;

  std::optional<bool> checkMode, selected;
  std::optional<std::string> title;

  std::optional<std::string> listItem;
  std::optional<float> lineGap;

  std::optional<std::string> url;
  std::optional<bool> fitPicture;

  std::optional<float> max, value;

  std::vector<Gear> gears;
  std::vector<ControllerDef> controllers;
  std::vector<ElementDef> children;
};

struct Package {
  std::string name;
  /// Where it was read from, for messages.
  std::string source;
  /// Item name -> resource path of its picture.
  std::map<std::string, std::string, std::less<>> items;
  std::map<std::string, ElementDef, std::less<>> components;
};

/// Reads a package from JSON text; `source` names it in errors. Checks that every component an
/// element is built from exists, that no component contains itself, and that every picture and
/// list row an element names is in the package.
Package ParsePackage(std::string_view json, const std::string& source);
Package LoadPackageFile(const std::filesystem::path& file);

}  // namespace skiprock::uitk
