#pragma once
// One element of the retained UI tree: a named rectangle with a look, ordered children, controllers
// whose pages switch the children's visibility and placement, a click callback and a per-frame hook.
// Text fields, buttons, lists and the rest derive from it; a plain component is a Node.
//
// The tree draws nothing: BuildDrawList() lists what the renderer should draw, back to front, and
// Pick() answers which pointer handler is topmost under a window point. A node that has been given
// an outside PointerHandler (a joystick) is hit-tested in the same order as the buttons around it.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uitk/draw_list.h"
#include "platform/uitk/look.h"
#include "platform/uitk/pointer_handler.h"
#include "platform/uitk/rect_transform.h"

namespace skiprock::uitk {

class Controller;
class Library;

/// What a controller's pages do to one element: show it only on some pages, and place or size it
/// differently on some pages (the authored placement holds on the others).
struct Gear {
  struct Placement {
    std::optional<engine::Vec2> position;  ///< anchoredPosition
    std::optional<engine::Vec2> size;      ///< sizeDelta
  };
  std::string controller;
  /// Empty: the gear leaves visibility alone.
  std::vector<int> visiblePages;
  std::map<int, Placement> placements;
  /// Captured when the element is built, restored on pages without a placement.
  Placement authored;
};

/// What a parent hands down while listing draw items.
struct DrawContext {
  float alpha = 1.0f;
  Rect clip;  ///< window pixels; no size = no clipping
};

class Node : public PointerHandler {
 public:
  explicit Node(std::string name = {});
  ~Node() override;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  RectTransform& rect() { return rect_; }
  const RectTransform& rect() const { return rect_; }

  // --- tree ---
  /// Takes the child in as the topmost one; returns it.
  Node* AddChild(std::unique_ptr<Node> child);
  template <class T, class... Args>
  T* Add(Args&&... args) {
    return static_cast<T*>(AddChild(std::make_unique<T>(std::forward<Args>(args)...)));
  }
  /// Gives the child back to the caller (null when it is not a child of this node).
  std::unique_ptr<Node> RemoveChild(Node* child);
  Node* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& children() const { return children_; }
  /// The first direct child of that name, or null.
  Node* FindChild(std::string_view name) const;
  template <class T>
  T* FindChildAs(std::string_view name) const {
    return dynamic_cast<T*>(FindChild(name));
  }
  /// The direct child of that name and kind. A missing one is reported once and replaced by a
  /// hidden stand-in owned by this node, so a screen built on an incomplete package still runs.
  template <class T>
  T& Child(std::string_view name) {
    if (T* found = FindChildAs<T>(name)) return *found;
    return static_cast<T&>(StandIn(
        name, [] { return std::make_unique<T>(); }, KindName<T>()));
  }
  /// The package and library this node was made from (inherited from the parent when unset).
  const Library* library() const;
  void SetLibrary(const Library* library) { library_ = library; }

  // --- display state ---
  bool visible() const { return rect_.visible; }
  void SetVisible(bool visible) { rect_.visible = visible; }
  /// A disabled element takes no pointer and paints with the look's disabled colour.
  bool enabled() const { return enabled_; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  /// Pointers that land on this element stop here even without a click callback (a dialog's
  /// backdrop, a panel over the battlefield).
  bool blocksPointer = false;
  /// Children are clipped to this element's rectangle (and are not hit outside it).
  bool clipChildren = false;
  /// Multiplies the alpha of everything this element and its children paint.
  float alpha = 1.0f;
  Look look;

  /// Pointer events of this element go to `handler` (not owned; null gives them back to the node).
  /// The element holds it through its liveness token: a handler that is gone is never picked.
  void SetPointerHandler(PointerHandler* handler);
  PointerHandler* pointerHandler() const { return outsideAlive_.expired() ? nullptr : outside_; }
  /// What the event system should talk to for this element, or null when it takes no pointers.
  PointerHandler* PointerTarget();

  // --- clicks ---
  /// Runs on pointer down and up on this element; replaces an earlier callback.
  void OnClick(std::function<void()> callback) { onClick_ = std::move(callback); }
  bool pressed() const { return pressed_ > 0; }

  // --- controllers ---
  Controller& AddController(std::string name, std::vector<std::string> pages);
  Controller* GetController(std::string_view name) const;
  std::vector<Gear> gears;
  /// Applies every gear under (and on) this node that follows `controller` at `page`.
  void ApplyGears(std::string_view controller, int page);

  // --- layout ---
  /// Stretches over the whole parent.
  void MakeFullScreen();
  /// Sits in the middle of the parent at its present size.
  void Center();
  void SetPosition(engine::Vec2 anchored) { rect_.anchoredPosition = anchored; }
  void SetSize(engine::Vec2 size) { rect_.sizeDelta = size; }

  // --- hooks ---
  /// Runs once after the node's children have been built from its package component.
  virtual void OnConstruct() {}
  /// Runs once per frame while the node is displayed (it and all its ancestors visible).
  virtual void OnUpdate(float /*dt*/) {}

  // --- walking the tree ---
  void BuildDrawList(DrawList& out, const DrawContext& context = {}) const;
  /// The topmost pointer target under a window point, or null.
  PointerHandler* Pick(engine::Vec2 screen);
  /// Calls OnUpdate on this node and every displayed node below it.
  void UpdateTree(float dt);
  /// The node at a path of child names ("toast/title"), or null.
  Node* FindPath(std::string_view path) const;

  void OnPointerDown(const PointerEventData& event) override;
  void OnPointerUp(const PointerEventData& event) override;
  void OnPointerClick(const PointerEventData& event) override;

 protected:
  /// Paints this element's own content (its look, a text, a picture) below its children.
  virtual void AppendOwnItems(DrawList& out, const DrawContext& context) const;
  /// A look item over `rect` in window pixels, with alpha and clip applied.
  DrawItem MakeItem(DrawItem::Kind kind, const DrawContext& context) const;
  /// Called for a click before the callback runs (a check button flips here).
  virtual void Clicked() {}
  /// A node that takes pointers because of what it is (a button, an input).
  virtual bool TakesPointer() const { return false; }

 private:
  template <class T>
  static const char* KindName();
  Node& StandIn(std::string_view name, const std::function<std::unique_ptr<Node>()>& make, const char* kind);

  std::string name_;
  RectTransform rect_;
  Node* parent_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Node>> standIns_;
  std::vector<std::unique_ptr<Controller>> controllers_;
  const Library* library_ = nullptr;
  PointerHandler* outside_ = nullptr;
  std::weak_ptr<void> outsideAlive_;
  std::function<void()> onClick_;
  bool enabled_ = true;
  int pressed_ = 0;
};

class TextField;
class TextInput;
class Button;
class ListView;
class Loader;
class Graph;
class ProgressBar;

template <class T>
const char* Node::KindName() {
  if constexpr (std::is_same_v<T, TextInput>)
    return "text input";
  else if constexpr (std::is_same_v<T, TextField>)
    return "text field";
  else if constexpr (std::is_same_v<T, Button>)
    return "button";
  else if constexpr (std::is_same_v<T, ListView>)
    return "list";
  else if constexpr (std::is_same_v<T, Loader>)
    return "loader";
  else if constexpr (std::is_same_v<T, Graph>)
    return "graph";
  else if constexpr (std::is_same_v<T, ProgressBar>)
    return "progress bar";
  else
    return "component";
}

}  // namespace skiprock::uitk
