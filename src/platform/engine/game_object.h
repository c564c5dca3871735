#pragma once
// A scene object: name, active flag, ordered children, placement, physics layer and components.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/object_id.h"

namespace skiprock::engine {

struct Template;

class GameObject {
 public:
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  ObjectId id() const { return id_; }
  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  World& world() const { return *world_; }
  /// The template this object was built from (roots of instantiated templates only).
  const Template* sourceTemplate() const { return template_; }

  // --- activation ---
  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);
  /// Marked by World::Destroy; removed at the end of the frame.
  bool IsDestroyed() const { return destroyPending_; }

  // --- hierarchy ---
  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  /// Makes a new child object at the end of the child list, at the parent's position.
  GameObject* AddChild(std::string name);
  /// The first direct child with this name, or null.
  GameObject* FindChild(std::string_view childName) const;
  /// Re-parents the object (null makes it a root), keeping its world placement.
  void SetParent(GameObject* parent);

  // --- placement: world position and rotation about z in degrees ---
  Vec3 position() const;
  void SetPosition(Vec3 worldPosition);
  Vec3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p);
  float rotation() const;
  void SetRotation(float degrees);
  float localRotation() const { return localRotation_; }
  void SetLocalRotation(float degrees);

  // --- physics layer ---
  int layer() const { return layer_; }
  void SetLayer(int layer);

  // --- components ---
  template <class T, class... Args>
  T* AddComponent(Args&&... args);
  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInParent() const;
  template <class T>
  T* GetComponentInChildren() const;
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  /// Moves the placement without telling the components (used by physics when it syncs bodies).
  void SetPositionFromPhysics(Vec3 worldPosition, float worldRotation);

 private:
  friend class World;
  GameObject(World& world, ObjectId id, std::string name);
  void RegisterComponent(Component* c, uint8_t hooks);
  void RefreshActiveInHierarchy(bool parentActive);
  void NotifyTransformChanged();
  Vec3 ParentPosition() const;
  float ParentRotation() const;

  World* world_;
  ObjectId id_;
  std::string name_;
  const Template* template_ = nullptr;
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_;
  float localRotation_ = 0.0f;
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool destroyPending_ = false;
};

namespace detail {
// A type overrides a hook when &T::Hook is no longer a member of Component itself.
template <class T>
constexpr uint8_t TickHooksOf() {
  uint8_t hooks = kTickNone;
  if constexpr (!std::is_same_v<decltype(&T::Update), decltype(&Component::Update)>) hooks |= kTickUpdate;
  if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), decltype(&Component::FixedUpdate)>)
    hooks |= kTickFixedUpdate;
  if constexpr (!std::is_same_v<decltype(&T::LateUpdate), decltype(&Component::LateUpdate)>) hooks |= kTickLateUpdate;
  return hooks;
}
}  // namespace detail

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
  static_assert(std::is_base_of_v<Component, T>, "components derive from engine::Component");
  auto owned = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = owned.get();
  components_.push_back(std::move(owned));
  RegisterComponent(raw, detail::TickHooksOf<T>());
  return raw;
}

template <class T>
T* GameObject::GetComponent() const {
  for (const auto& c : components_) {
    if (auto* t = dynamic_cast<T*>(c.get())) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInParent() const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_) {
    if (T* t = o->GetComponent<T>()) return t;
  }
  return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren() const {
  if (T* t = GetComponent<T>()) return t;
  for (const GameObject* child : children_) {
    if (T* t = child->GetComponentInChildren<T>()) return t;
  }
  return nullptr;
}

}  // namespace skiprock::engine
