#pragma once
// What the UI tree asks the renderer to draw in one frame, back to front. The tree fills it; the
// renderer (platform/render) draws it; tests read it without any window.
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/uitk/rect.h"

namespace skiprock::uitk {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

/// Border widths of a nine-slice picture, in source pixels; all zero stretches the whole picture.
struct NineSlice {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool Empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const NineSlice&) const = default;
};

struct DrawItem {
  enum class Kind {
    Image,  ///< `image` stretched (or nine-sliced) over `rect`, tinted by `color`
    Fill,   ///< a plain `color` rectangle, corners rounded by `cornerRadius` pixels
    Text,   ///< `text` in `rect`, `fontPx` pixels high, aligned, wrapped at the rect's width
  };
  Kind kind = Kind::Fill;
  /// Window pixels.
  Rect rect;
  /// Degrees, clockwise on screen, about `pivot` (a fraction of `rect`).
  float rotation = 0.0f;
  engine::Vec2 pivot{0.5f, 0.5f};
  /// Tint of an image, colour of a fill or of text; alpha included.
  engine::Color color = engine::Color::White();
  /// A resource path ("textures/ui/button") or the name of a render texture ("RT_minimap").
  std::string image;
  NineSlice slice;
  float cornerRadius = 0.0f;
  std::string text;  ///< UTF-8
  float fontPx = 0.0f;
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wrap = true;
  /// Everything is clipped to this window rectangle when it has a size (a scrolling list).
  Rect clip;

  bool operator==(const DrawItem&) const = default;
};

using DrawList = std::vector<DrawItem>;

}  // namespace skiprock::uitk
