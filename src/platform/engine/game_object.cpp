/*
 * Keeps the tree of scene objects consistent as they move, change parent, switch on or off and
 * gain components. Only placement relative to the parent is stored; world values are worked out by
 * walking up the ancestors on each call. Changes travel the other way, from an object to its
 * components and then down through its children. The world owns the list of roots and is told of
 * new components and of those that may need starting.
 */
#include "platform/engine/game_object.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/engine/world.h"

namespace skiprock::engine {

namespace {
// Rotates counterclockwise in the x-y plane and leaves z alone: (1, 0) by 90 degrees gives (0, 1).
// The zero case returns the input exactly, free of rounding.
Vec3 RotateZ(Vec3 v, float degrees) {
  if (degrees == 0.0f) return v;
  const float rad = degrees * (std::numbers::pi_v<float> / 180.0f);
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
}  // namespace

World& Component::world() const { return owner_->world(); }

// The owner is null until the component is registered, so a call from its constructor yields
// false.
bool Component::IsActiveAndEnabled() const { return owner_ != nullptr && owner_->activeInHierarchy() && !destroyed_; }

GameObject::GameObject(World& world, ObjectId id, std::string name) : world_(&world), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::AddChild(std::string childName) { return world_->CreateObject(std::move(childName), this); }

GameObject* GameObject::FindChild(std::string_view childName) const {
  for (GameObject* c : children_) {
    if (c->name_ == childName) return c;
  }
  return nullptr;
}

void GameObject::SetParent(GameObject* newParent) {
  if (newParent == parent_ || newParent == this) return;
  // World placement has to be read before the parent changes, because both getters go through
  // parent_.
  const Vec3 worldPos = position();
  const float worldRot = rotation();
  auto& oldList = parent_ ? parent_->children_ : world_->roots_;
  oldList.erase(std::remove(oldList.begin(), oldList.end(), this), oldList.end());
  parent_ = newParent;
  (parent_ ? parent_->children_ : world_->roots_).push_back(this);
  // parent_ is already the new parent here: a world rotation of 90 under a parent at 30 is stored
  // as 60.
  localRotation_ = worldRot - ParentRotation();
  localPosition_ = RotateZ(worldPos - ParentPosition(), -ParentRotation());
  // The new parent may be inactive, so moving an object can switch its whole subtree on or off.
  RefreshActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
  NotifyTransformChanged();
}

Vec3 GameObject::ParentPosition() const { return parent_ ? parent_->position() : Vec3{}; }
float GameObject::ParentRotation() const { return parent_ ? parent_->rotation() : 0.0f; }

Vec3 GameObject::position() const {
  if (!parent_) return localPosition_;
  // The local offset turns with the parent: with the parent at (10, 0) rotated by 90, a local (1,
  // 0) lies at (10, 1).
  return parent_->position() + RotateZ(localPosition_, parent_->rotation());
}

void GameObject::SetPosition(Vec3 worldPosition) {
  // Inverse of position(): subtract the parent's position first, then undo its rotation.
  localPosition_ = parent_ ? RotateZ(worldPosition - ParentPosition(), -ParentRotation()) : worldPosition;
  NotifyTransformChanged();
}

void GameObject::SetLocalPosition(Vec3 p) {
  localPosition_ = p;
  NotifyTransformChanged();
}

float GameObject::rotation() const { return parent_ ? parent_->rotation() + localRotation_ : localRotation_; }

void GameObject::SetRotation(float degrees) {
  localRotation_ = degrees - ParentRotation();
  NotifyTransformChanged();
}

void GameObject::SetLocalRotation(float degrees) {
  localRotation_ = degrees;
  NotifyTransformChanged();
}

void GameObject::SetPositionFromPhysics(Vec3 worldPosition, float worldRotation) {
  // Bodies belong to root-level objects in practice; keep children placed relative to them.
  localPosition_ = parent_ ? RotateZ(worldPosition - ParentPosition(), -ParentRotation()) : worldPosition;
  localRotation_ = worldRotation - ParentRotation();
}

void GameObject::NotifyTransformChanged() {
  for (auto& c : components_) c->OnTransformChanged();
  for (GameObject* child : children_) child->NotifyTransformChanged();
}

void GameObject::SetLayer(int layer) {
  if (layer == layer_) return;
  layer_ = layer;
  for (auto& c : components_) c->OnLayerChanged();
}

void GameObject::SetActive(bool active) {
  if (active == activeSelf_) return;
  activeSelf_ = active;
  RefreshActiveInHierarchy(parent_ ? parent_->activeInHierarchy_ : true);
}

void GameObject::RefreshActiveInHierarchy(bool parentActive) {
  const bool now = parentActive && activeSelf_;
  // An unchanged state ends the walk, so a child that is itself switched off shields its subtree
  // and no component gets a repeated enable or disable call.
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  // Children first on disable, parents first on enable, as a tree would switch on and off.
  if (now) {
    for (auto& c : components_) {
      world_->QueueStart(c.get());
      // Components that have not awoken yet are queued for start above but get no OnEnable here.
      if (c->awoken_ && !c->destroyed_) c->OnEnable();
    }
    for (GameObject* child : children_) child->RefreshActiveInHierarchy(true);
  } else {
    for (GameObject* child : children_) child->RefreshActiveInHierarchy(false);
    for (auto& c : components_) {
      if (c->awoken_ && !c->destroyed_) c->OnDisable();
    }
  }
}

// Owner and hooks are set before the world hears of the component, so it can already reach its
// object.
void GameObject::RegisterComponent(Component* c, uint8_t hooks) {
  c->owner_ = this;
  c->tickHooks_ = hooks;
  world_->OnComponentAdded(c, hooks);
}

}  // namespace skiprock::engine
