#pragma once
// Base of every full-screen view: a component built from the package component of the view's name.
#include <any>

#include "platform/uitk/node.h"

namespace skiprock::ui {

class UIBase : public uitk::Node {
 public:
  /// Runs every time the view is opened, before it becomes visible; `data` comes from the opener.
  virtual void Setup(const std::any& /*data*/) {}
  /// Runs when another view replaces this one.
  void OnClose() {}
  /// What Escape does while this view is on screen (its back button); false when it has none.
  virtual bool OnBack() { return false; }
};

}  // namespace skiprock::ui
