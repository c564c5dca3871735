#pragma once
// How an element paints its own rectangle (below its children): nothing, a colour (with rounded
// corners), or a picture (stretched or nine-sliced, tinted).
#include <optional>
#include <string>

#include "platform/engine/math.h"
#include "platform/uitk/draw_list.h"

namespace skiprock::uitk {

struct Look {
  /// A resource path ("textures/ui/panel") or a render texture name; empty paints a fill.
  std::string image;
  /// Colour of the fill, or tint of the picture (white shows it as drawn). Fully transparent paints
  /// nothing.
  engine::Color color{0.0f, 0.0f, 0.0f, 0.0f};
  NineSlice slice;
  /// Design units.
  float cornerRadius = 0.0f;
  /// Width over height of the picture: when set, the picture keeps its shape and covers the whole
  /// rectangle, cut at its edges (a background on a window of another shape); 0 stretches it.
  float coverAspect = 0.0f;
  /// Replaces `color` while the element is disabled (a catcher that shows only while it works).
  std::optional<engine::Color> disabledColor;

  bool PaintsSomething(bool enabled) const {
    const engine::Color c = (!enabled && disabledColor) ? *disabledColor : color;
    return c.a > 0.0f;
  }
};

}  // namespace skiprock::uitk
