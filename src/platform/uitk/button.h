#pragma once
// A clickable element. A common button only reports clicks; a check button flips its selected
// state on every click, before the click callback runs, and mirrors it in its controller "button"
// (page 0 off, page 1 on) when it has one, so the package can restyle the selected look. Every click
// plays the world's "click" sound, when it has sound.
#include <string>

#include "platform/uitk/node.h"

namespace skiprock::uitk {

class Button : public Node {
 public:
  enum class Mode { Common, Check };
  using Node::Node;

  static constexpr const char* kClickSound = "click";

  Mode mode = Mode::Common;
  bool selected() const { return selected_; }
  void SetSelected(bool selected);
  /// The text of the child "title", when the button has one.
  std::string title() const;
  void SetTitle(std::string title);

 protected:
  bool TakesPointer() const override { return true; }
  void Clicked() override;

 private:
  bool selected_ = false;
};

}  // namespace skiprock::uitk
