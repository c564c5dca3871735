#pragma once
// Pooled instances are handed out again and again, so a plain pointer kept from one use of an
// instance would reach whatever the instance stands for next. A PooledRef remembers the object's
// id (whose generation the world bumps when a slot is reused) and the pool's lease stamp (which the
// pool bumps each time it hands the instance out); it resolves to nothing once either has moved on.
//
//   PooledRef<BallBase> ref(*ball);
//   if (BallBase* b = ref.Get()) ...   // null: destroyed, or handed out again since
#include <cstdint>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/object_id.h"
#include "platform/engine/world.h"

namespace skiprock::game {

/// The pool's stamp on each of its instances: the number of times it has been handed out.
class PoolLease : public engine::Component {
 public:
  uint32_t generation = 0;
};

template <class T>
class PooledRef {
 public:
  PooledRef() = default;
  explicit PooledRef(T& target) : world_(&target.gameObject().world()), id_(target.gameObject().id()) {
    if (const auto* lease = target.gameObject().template GetComponent<PoolLease>()) generation_ = lease->generation;
  }

  /// The referred component, or null when its object is gone or has been handed out again.
  T* Get() const {
    if (world_ == nullptr) return nullptr;
    engine::GameObject* object = world_->Get(id_);
    if (object == nullptr) return nullptr;
    if (const auto* lease = object->GetComponent<PoolLease>(); lease != nullptr && lease->generation != generation_) {
      return nullptr;
    }
    return object->GetComponent<T>();
  }
  T* operator->() const { return Get(); }
  operator T*() const { return Get(); }  // NOLINT: reads like the pointer it replaces

 private:
  engine::World* world_ = nullptr;
  engine::ObjectId id_;
  uint32_t generation_ = 0;
};

}  // namespace skiprock::game
