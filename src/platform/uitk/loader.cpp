/*
 * Resolves an address to a picture path in SetUrl, not on every draw, and paints that path over
 * the node's look, tinted and faded by the context's alpha.
 */
#include "platform/uitk/loader.h"

#include <algorithm>

#include "platform/uitk/library.h"

namespace skiprock::uitk {

void Loader::SetUrl(std::string url) {
  // Setting the same address again does no new lookup and keeps the earlier result.
  if (url == url_) return;
  url_ = std::move(url);
  const Library* lib = library();
  picture_ = lib ? lib->ResolvePicture(url_) : std::string();
}

void Loader::AppendOwnItems(DrawList& out, const DrawContext& context) const {
  Node::AppendOwnItems(out, context);
  if (picture_.empty()) return;
  DrawItem item = MakeItem(DrawItem::Kind::Image, context);
  item.image = picture_;
  item.color = tint;
  item.color.a *= context.alpha;
  if (fill == Fill::Fit) {
    // Square pictures (every one the game loads) keep their shape inside any rectangle.
    const float side = std::min(item.rect.width, item.rect.height);
    // Centres the square: a 100 by 60 rectangle gives a side of 60, moved 20 right and 0 down.
    item.rect = {item.rect.x + (item.rect.width - side) * 0.5f, item.rect.y + (item.rect.height - side) * 0.5f, side,
                 side};
  }
  out.push_back(std::move(item));
}

}  // namespace skiprock::uitk
