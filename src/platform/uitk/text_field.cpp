/*
 * Draws what DisplayedText() and DisplayedColor() return as one text item, added after the items
 * of Node so that it lies above them.
 */
#include "platform/uitk/text_field.h"

namespace skiprock::uitk {

void TextField::AppendOwnItems(DrawList& out, const DrawContext& context) const {
  Node::AppendOwnItems(out, context);
  std::string shown = DisplayedText();
  if (shown.empty()) return;
  DrawItem item = MakeItem(DrawItem::Kind::Text, context);
  item.text = std::move(shown);
  item.fontPx = fontSize * rect().Scale();
  item.color = DisplayedColor();
  // Opacities multiply: 0.5 under 0.8 gives 0.4.
  item.color.a *= context.alpha;
  item.hAlign = hAlign;
  item.vAlign = vAlign;
  item.wrap = wrap;
  out.push_back(std::move(item));
}

}  // namespace skiprock::uitk
