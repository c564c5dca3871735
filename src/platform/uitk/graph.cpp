/*
 * Appends the node's look, then the texture if one is set, over the same rectangle at the
 * context's alpha.
 */
#include "platform/uitk/graph.h"

namespace skiprock::uitk {

void Graph::AppendOwnItems(DrawList& out, const DrawContext& context) const {
  Node::AppendOwnItems(out, context);
  if (texture_.empty()) return;
  DrawItem item = MakeItem(DrawItem::Kind::Image, context);
  item.image = texture_;
  item.color.a = context.alpha;
  out.push_back(std::move(item));
}

}  // namespace skiprock::uitk
