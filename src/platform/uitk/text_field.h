#pragma once
// A line or block of text in its rectangle: UTF-8, a font size in design units, a colour and an
// alignment; long text wraps at the rectangle's width unless wrapping is off.
#include <string>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class TextField : public Node {
 public:
  using Node::Node;

  const std::string& text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

  /// Design units (scaled to window pixels when drawn).
  float fontSize = 32.0f;
  engine::Color textColor = engine::Color::White();
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wrap = true;

 protected:
  void AppendOwnItems(DrawList& out, const DrawContext& context) const override;
  /// What is drawn (an input adds its caret or shows its prompt).
  virtual std::string DisplayedText() const { return text_; }
  virtual engine::Color DisplayedColor() const { return textColor; }

 private:
  std::string text_;
};

}  // namespace skiprock::uitk
