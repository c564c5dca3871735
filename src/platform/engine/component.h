#pragma once
// Base of every behaviour and piece of data that sits on a scene object.
#include <cstdint>

namespace skiprock::engine {

class GameObject;
class World;
class Component;

/// What a physics callback tells a component: the shape of its own object that was touched,
/// and the other shape with its object. Both stay valid for the whole callback.
struct Contact {
  Component* self = nullptr;          ///< the collider of this side
  Component* other = nullptr;         ///< the other collider
  GameObject* otherObject = nullptr;  ///< the object that carries the other collider
};

/// Which of the per-tick hooks a component type overrides; the world only calls those.
enum TickHook : uint8_t {
  kTickNone = 0,
  kTickUpdate = 1 << 0,
  kTickFixedUpdate = 1 << 1,
  kTickLateUpdate = 1 << 2,
};

class Component {
 public:
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  GameObject& gameObject() const { return *owner_; }
  World& world() const;

  /// Called once when the object is built (after the whole template ran).
  virtual void Awake() {}
  /// Called once before the first frame tick in which the component is active.
  virtual void Start() {}
  virtual void Update(float /*dt*/) {}
  virtual void FixedUpdate(float /*dt*/) {}
  virtual void LateUpdate(float /*dt*/) {}
  virtual void OnEnable() {}
  virtual void OnDisable() {}
  /// Called when the object is removed at the end of the frame in which it was destroyed.
  virtual void OnDestroy() {}
  /// A solid contact began (delivered after the physics step).
  virtual void OnContactBegin(const Contact& /*contact*/) {}
  /// A trigger overlap began (delivered after the physics step).
  virtual void OnTriggerBegin(const Contact& /*contact*/) {}
  /// The object (or one of its ancestors) was moved or rotated by code.
  virtual void OnTransformChanged() {}
  /// The object's physics layer changed.
  virtual void OnLayerChanged() {}

  bool IsActiveAndEnabled() const;

 protected:
  Component() = default;

 private:
  friend class GameObject;
  friend class World;
  GameObject* owner_ = nullptr;
  uint8_t tickHooks_ = kTickNone;
  bool started_ = false;
  bool queuedForStart_ = false;
  bool awoken_ = false;
  bool destroyed_ = false;
};

}  // namespace skiprock::engine
