/*
 * Keeps a tree of owned elements and walks it for drawing, hit testing and frame updates. Each
 * walk stops at a hidden node, so a hidden parent silences its subtree. Drawing visits children
 * first to last and picking last to first, so what is painted on top is hit first. Alpha and clip
 * are handed down in a DrawContext, while placement follows each rectangle's link to its parent's,
 * set by AddChild and cleared by RemoveChild.
 */
#include "platform/uitk/node.h"

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/uitk/controller.h"

namespace skiprock::uitk {

namespace {

Rect Intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.x, b.x);
  const float y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax());
  const float y1 = std::min(a.yMax(), b.yMax());
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

bool HasSize(const Rect& r) { return r.width > 0.0f || r.height > 0.0f; }

}  // namespace

Node::Node(std::string name) : name_(std::move(name)) {}

// Defined here, where controller.h is included: the header only declares Controller, and
// destroying the unique_ptrs in controllers_ needs the full type.
Node::~Node() = default;

Node* Node::AddChild(std::unique_ptr<Node> child) {
  if (!child) return nullptr;
  child->parent_ = this;
  // The link is the address of this node's rectangle. Nodes cannot be copied and are held by
  // pointer, so it stays valid when children_ grows.
  child->rect_.SetParent(&rect_);
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::unique_ptr<Node> Node::RemoveChild(Node* child) {
  const auto it = std::find_if(children_.begin(), children_.end(), [child](const auto& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  // Ownership moves out before the erase, which would otherwise destroy the node. Both parent
  // links are then cleared, so the detached node does not point at a parent that may go first.
  std::unique_ptr<Node> taken = std::move(*it);
  children_.erase(it);
  taken->parent_ = nullptr;
  taken->rect_.SetParent(nullptr);
  return taken;
}

Node* Node::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

Node* Node::FindPath(std::string_view path) const {
  const Node* node = this;
  while (node != nullptr && !path.empty()) {
    // For "toast/title" the first round takes "toast" and leaves "title"; the second finds no
    // slash, takes the whole rest and ends the loop. An empty path gives this node itself.
    const size_t slash = path.find('/');
    node = node->FindChild(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Node*>(node);
}

Node& Node::StandIn(std::string_view name, const std::function<std::unique_ptr<Node>()>& make, const char* kind) {
  for (const auto& standIn : standIns_) {
    if (standIn->name_ == name) return *standIn;
  }
  engine::Log::Warn("ui: '{}' has no {} '{}'; it stays empty", name_, kind, name);
  std::unique_ptr<Node> made = make();
  made->name_ = std::string(name);
  made->rect_.visible = false;
  made->rect_.SetParent(&rect_);
  // Kept apart from children_, so the drawing, picking and update walks do not reach it; a second
  // request for the name finds it above without another warning.
  standIns_.push_back(std::move(made));
  return *standIns_.back();
}

const Library* Node::library() const {
  for (const Node* node = this; node != nullptr; node = node->parent_) {
    if (node->library_ != nullptr) return node->library_;
  }
  return nullptr;
}

void Node::SetPointerHandler(PointerHandler* handler) {
  outside_ = handler;
  outsideAlive_ = handler != nullptr ? handler->LivenessToken() : std::weak_ptr<void>{};
}

PointerHandler* Node::PointerTarget() {
  if (!enabled_) return nullptr;
  // An outside handler replaces the node's own handling: once it has expired the answer is null,
  // even when the node has a click callback.
  if (outside_ != nullptr) return pointerHandler();
  if (onClick_ || blocksPointer || TakesPointer()) return this;
  return nullptr;
}

// ---------------------------------------------------------------- controllers

Controller& Node::AddController(std::string name, std::vector<std::string> pages) {
  controllers_.push_back(std::make_unique<Controller>(*this, std::move(name), std::move(pages)));
  return *controllers_.back();
}

Controller* Node::GetController(std::string_view name) const {
  for (const auto& controller : controllers_) {
    if (controller->name() == name) return controller.get();
  }
  return nullptr;
}

void Node::ApplyGears(std::string_view controller, int page) {
  for (Gear& gear : gears) {
    if (gear.controller != controller) continue;
    if (!gear.visiblePages.empty()) {
      rect_.visible = std::find(gear.visiblePages.begin(), gear.visiblePages.end(), page) != gear.visiblePages.end();
    }
    const auto it = gear.placements.find(page);
    // Position and size fall back separately. If page 2 places only the position, the size still
    // returns to the authored one, so nothing is left over from the page shown before.
    const Gear::Placement& placement = it != gear.placements.end() ? it->second : gear.authored;
    if (placement.position)
      rect_.anchoredPosition = *placement.position;
    else if (gear.authored.position)
      rect_.anchoredPosition = *gear.authored.position;
    if (placement.size)
      rect_.sizeDelta = *placement.size;
    else if (gear.authored.size)
      rect_.sizeDelta = *gear.authored.size;
  }
  for (const auto& child : children_) {
    // A component with a controller of the same name keeps its own elements to itself.
    if (child->GetController(controller) == nullptr) child->ApplyGears(controller, page);
  }
}

// ---------------------------------------------------------------- layout

void Node::MakeFullScreen() {
  rect_.anchorMin = {0.0f, 0.0f};
  rect_.anchorMax = {1.0f, 1.0f};
  rect_.pivot = {0.5f, 0.5f};
  rect_.anchoredPosition = {};
  rect_.sizeDelta = {};
}

void Node::Center() {
  // Read before the anchors change, because a stretched rectangle's size depends on them; once
  // both anchors are one point, sizeDelta alone carries the size.
  const engine::Vec2 size = rect_.Size();
  rect_.anchorMin = rect_.anchorMax = {0.5f, 0.5f};
  rect_.pivot = {0.5f, 0.5f};
  rect_.anchoredPosition = {};
  rect_.sizeDelta = size;
}

// ---------------------------------------------------------------- drawing

DrawItem Node::MakeItem(DrawItem::Kind kind, const DrawContext& context) const {
  DrawItem item;
  item.kind = kind;
  item.rect = rect_.ScreenRect();
  item.rotation = rect_.rotation;
  item.pivot = rect_.pivot;
  item.clip = context.clip;
  return item;
}

void Node::AppendOwnItems(DrawList& out, const DrawContext& context) const {
  if (!look.PaintsSomething(enabled_)) return;
  DrawItem item = MakeItem(look.image.empty() ? DrawItem::Kind::Fill : DrawItem::Kind::Image, context);
  item.color = (!enabled_ && look.disabledColor) ? *look.disabledColor : look.color;
  if (pressed() && onClick_) {
    // A held button darkens a little, so a press is seen before the release acts.
    item.color.r *= 0.85f;
    item.color.g *= 0.85f;
    item.color.b *= 0.85f;
  }
  item.color.a *= context.alpha;
  item.image = look.image;
  item.slice = look.slice;
  item.cornerRadius = look.cornerRadius * rect_.Scale();
  if (!look.image.empty() && look.coverAspect > 0.0f && item.rect.width > 0.0f && item.rect.height > 0.0f) {
    const Rect own = item.rect;
    // The larger candidate covers both sides. A 400 x 300 rectangle with aspect 2 gives width
    // max(400, 600) = 600 and height 300; x moves left by 100, and the clip cuts the overhang.
    const float width = std::max(own.width, own.height * look.coverAspect);
    const float height = width / look.coverAspect;
    item.rect = {own.x + (own.width - width) * 0.5f, own.y + (own.height - height) * 0.5f, width, height};
    item.clip = HasSize(context.clip) ? Intersect(context.clip, own) : own;
  }
  out.push_back(std::move(item));
}

void Node::BuildDrawList(DrawList& out, const DrawContext& parentContext) const {
  if (!rect_.visible) return;
  DrawContext context = parentContext;
  context.alpha *= alpha;
  if (context.alpha <= 0.0f) return;
  AppendOwnItems(out, context);
  // Narrowed after the own items are listed: this clip applies to the children, not to the node's
  // own look.
  if (clipChildren) {
    const Rect own = rect_.ScreenRect();
    context.clip = HasSize(context.clip) ? Intersect(context.clip, own) : own;
  }
  for (const auto& child : children_) child->BuildDrawList(out, context);
}

// ---------------------------------------------------------------- pointers and frames

PointerHandler* Node::Pick(engine::Vec2 screen) {
  if (!rect_.visible) return nullptr;
  const bool inside = rect_.ScreenRect().Contains(screen);
  // Without clipping a child may stick out of its parent and still be hit, so children are asked
  // even when the point is outside this node.
  if (inside || !clipChildren) {
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      if (PointerHandler* hit = (*it)->Pick(screen)) return hit;
    }
  }
  return inside ? PointerTarget() : nullptr;
}

void Node::UpdateTree(float dt) {
  if (!rect_.visible) return;
  OnUpdate(dt);
  // By index: a hook may add rows to a list below it.
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->UpdateTree(dt);
}

// A count rather than a flag: with two pointers held, the node stays pressed until both are up.
void Node::OnPointerDown(const PointerEventData& /*event*/) { ++pressed_; }

void Node::OnPointerUp(const PointerEventData& /*event*/) {
  if (pressed_ > 0) --pressed_;
}

void Node::OnPointerClick(const PointerEventData& /*event*/) {
  if (!enabled_ || !rect_.VisibleInHierarchy()) return;
  Clicked();
  // The callback may hide, move or replace this screen: copy it first.
  if (std::function<void()> callback = onClick_) callback();
}

}  // namespace skiprock::uitk
