#pragma once
// A placeholder area: a plain shape from its look, or, once given one, a texture drawn over the
// whole area (the mini-map's render texture).
#include <string>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class Graph : public Node {
 public:
  using Node::Node;

  /// A resource path or a render texture's name ("RT_minimap"); empty shows the shape.
  void SetTexture(std::string name) { texture_ = std::move(name); }
  const std::string& texture() const { return texture_; }

 protected:
  void AppendOwnItems(DrawList& out, const DrawContext& context) const override;

 private:
  std::string texture_;
};

}  // namespace skiprock::uitk
