/*
 * Stacks rows downward and recycles them: a row comes from the pool, or is built from defaultItem
 * when the pool is empty, and goes below the current children.
 */
#include "platform/uitk/list_view.h"

#include "platform/uitk/library.h"

namespace skiprock::uitk {

Node* ListView::AddItemFromPool() {
  std::unique_ptr<Node> row;
  if (!pool_.empty()) {
    row = std::move(pool_.back());
    pool_.pop_back();
  } else if (const Library* lib = library()) {
    row = lib->CreateObjectFromUrl(defaultItem);
    if (!row) return nullptr;
    ++made_;
  } else {
    return nullptr;
  }
  float y = 0.0f;
  // Summed before the new row joins: two rows 40 high with a gap of 5 put it at 90.
  for (const auto& child : children()) y += child->rect().Size().y + lineGap;
  row->rect().anchorMin = row->rect().anchorMax = {0.0f, 0.0f};
  row->rect().pivot = {0.0f, 0.0f};
  row->rect().anchoredPosition = {0.0f, y};
  row->SetVisible(true);
  return AddChild(std::move(row));
}

void ListView::RemoveChildrenToPool() {
  while (!children().empty()) {
    // Taking the last child avoids shifting the others.
    std::unique_ptr<Node> row = RemoveChild(children().back().get());
    row->SetVisible(false);
    pool_.push_back(std::move(row));
  }
}

}  // namespace skiprock::uitk
