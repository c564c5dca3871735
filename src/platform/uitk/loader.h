#pragma once
// Shows a package item by its address ("ui://Skiprock/ball_3"), resolved through the library the
// loader was made from; an address that names nothing shows nothing.
#include <string>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class Loader : public Node {
 public:
  enum class Fill { Stretch, Fit };
  using Node::Node;

  const std::string& url() const { return url_; }
  void SetUrl(std::string url);
  /// The picture the address resolved to (a resource path), empty when none.
  const std::string& picture() const { return picture_; }
  Fill fill = Fill::Fit;
  engine::Color tint = engine::Color::White();

 protected:
  void AppendOwnItems(DrawList& out, const DrawContext& context) const override;

 private:
  std::string url_;
  std::string picture_;
};

}  // namespace skiprock::uitk
