/*
 * Draws a ring sprite on an object and moves it with a base until its time runs out.
 */
#include "ui/base_ring.h"

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::ui {

void BaseRing::Attach(engine::GameObject& go, engine::ObjectId base, float size, int order) {
  base_ = base;
  ring_ = go.AddComponent<engine::SpriteRenderer>();
  ring_->sprite = "textures/ui/base_ring";
  ring_->size = {size, size};
  ring_->order = order;
}

bool BaseRing::Follow(float dt, float seconds) {
  age_ += dt;
  // Looked up by id each frame, so a base that is gone gives null rather than a stale pointer.
  const engine::GameObject* base = world().Get(base_);
  if (base == nullptr || age_ >= seconds) {
    world().Destroy(&gameObject());
    return false;
  }
  gameObject().SetPosition(base->position());
  return true;
}

}  // namespace skiprock::ui
