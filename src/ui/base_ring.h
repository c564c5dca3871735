#pragma once
// A ring drawn round a player's base for a short while, on an object of its own (the player's object
// is the networking layer's): it follows the base and goes away by itself when its time is up or the
// base is gone. The own-base hint and the refused-move sign are such rings.
#include "platform/engine/component.h"
#include "platform/engine/object_id.h"

namespace skiprock::engine {
class GameObject;
class SpriteRenderer;
}  // namespace skiprock::engine

namespace skiprock::ui {

class BaseRing : public engine::Component {
 protected:
  /// Follows `base` with a ring of `size` world units, drawn at `order`.
  void Attach(engine::GameObject& go, engine::ObjectId base, float size, int order);
  /// Ages the ring by `dt` and moves it onto its base; destroys it and returns false once the base
  /// is gone or `seconds` have passed.
  bool Follow(float dt, float seconds);

  engine::SpriteRenderer* ring_ = nullptr;
  float age_ = 0.0f;

 private:
  engine::ObjectId base_{};
};

}  // namespace skiprock::ui
