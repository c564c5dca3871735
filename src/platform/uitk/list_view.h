#pragma once
// A vertical list whose rows are made from one package component and kept in a pool: rows given
// back to the pool are hidden and detached, and the next AddItemFromPool takes one of them before it
// makes a new one.
#include <memory>
#include <string>
#include <vector>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class ListView : public Node {
 public:
  using Node::Node;

  /// Address of the component every row is made from ("ui://Skiprock/rank_item").
  std::string defaultItem;
  /// Design units between rows.
  float lineGap = 0.0f;

  /// A row under the last one: a pooled row, or a new one when the pool is empty. Null (with a
  /// warning from the library) when the row component cannot be made.
  Node* AddItemFromPool();
  /// Gives every row back to the pool.
  void RemoveChildrenToPool();

  size_t numItems() const { return children().size(); }
  size_t pooledCount() const { return pool_.size(); }
  /// Rows made since the list was built (pooled rows are not made again).
  size_t madeCount() const { return made_; }

 private:
  std::vector<std::unique_ptr<Node>> pool_;
  size_t made_ = 0;
};

}  // namespace skiprock::uitk
