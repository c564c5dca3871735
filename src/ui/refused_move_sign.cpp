/*
 * Puts a red ring on a base for about a third of a second, shrinking it first and fading it
 * throughout. ShowOn builds it and sets the colour once; Update then changes only size and alpha,
 * so the red stays.
 */
#include "ui/refused_move_sign.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/uitk/ui_layer.h"

namespace skiprock::ui {

namespace {

constexpr const char* kObjectName = "RefusedMoveSign";
constexpr float kFromSize = 7.0f;  // world units, clear of the 3 x 3 base
constexpr float kToSize = 6.2f;

}  // namespace

void RefusedMoveSign::ShowOn(engine::World& world, engine::ObjectId base) {
  if (world.Singleton<uitk::UiLayer>() == nullptr) return;
  const engine::GameObject* target = world.Get(base);
  if (target == nullptr) return;
  world.BuildObject(kObjectName, [&](engine::GameObject& go) {
    go.SetPosition(target->position());
    auto* sign = go.AddComponent<RefusedMoveSign>();
    sign->Attach(go, base, kFromSize, 21);
    sign->ring_->color = engine::Color::FromBytes(0xff, 0x4a, 0x3a);
  });
}

void RefusedMoveSign::Update(float dt) {
  if (!Follow(dt, kSeconds)) return;
  const float t = age_ / kSeconds;
  // The doubled t ends the shrinking at half the lifetime: at t = 0.25 the size is 6.6 and the
  // alpha 0.75, and from t = 0.5 the size stays 6.2.
  const float size = kFromSize + (kToSize - kFromSize) * std::min(1.0f, t * 2.0f);
  ring_->size = {size, size};
  ring_->color.a = 1.0f - t;
}

}  // namespace skiprock::ui
