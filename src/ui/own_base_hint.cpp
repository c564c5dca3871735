/*
 * Builds a short-lived ring and label on a scene object of their own and animates both from their
 * age. ShowOn clears earlier hints by name, then builds the new object at the base; after that
 * Update lets BaseRing's Follow decide each frame whether there is still something to draw.
 */
#include "ui/own_base_hint.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::ui {

namespace {

constexpr const char* kObjectName = "OwnBaseHint";
constexpr float kRingSize = 7.0f;  // world units: the ring stays clear of the 3 x 3 base
constexpr float kPulse = 0.6f;     // world units either way
constexpr float kPulsesPerSecond = 1.4f;
constexpr float kLabelAbove = 4.4f;  // world units above the base's centre, over the ring
constexpr float kTwoPi = 6.2831853f;

}  // namespace

void OwnBaseHint::ShowOn(engine::World& world, engine::ObjectId base) {
  // Held as a separate vector, so destroying a root cannot disturb the loop.
  const std::vector<engine::GameObject*> roots = world.roots();
  for (engine::GameObject* root : roots) {
    if (root->name() == kObjectName && !root->IsDestroyed()) world.Destroy(root);
  }
  const engine::GameObject* target = world.Get(base);
  // Checked after the clearing, so an unknown base still removes the old hint.
  if (target == nullptr) return;
  world.BuildObject(kObjectName, [&](engine::GameObject& go) {
    go.SetPosition(target->position());
    auto* hint = go.AddComponent<OwnBaseHint>();
    hint->Attach(go, base, kRingSize, 20);
    engine::GameObject* text = go.AddChild("label");
    text->SetLocalPosition({0.0f, kLabelAbove, 0.0f});
    hint->label_ = text->AddComponent<engine::TextLabel>();
    hint->label_->text = kText;
    hint->label_->height = 1.1f;
    hint->label_->color = engine::Color::FromBytes(0xff, 0xe2, 0x7a);
  });
}

void OwnBaseHint::Update(float dt) {
  if (!Follow(dt, kSeconds)) return;
  // Full until half a second is left: at age 4.75 the fade is 0.5.
  const float fade = std::clamp((kSeconds - age_) / 0.5f, 0.0f, 1.0f);
  const float wave = std::sin(kTwoPi * kPulsesPerSecond * age_);
  // The size swings between 6.4 and 7.6, and the ring's alpha between 0.5 and 1 before the fade;
  // the label only fades.
  const float size = kRingSize + kPulse * wave;
  ring_->size = {size, size};
  ring_->color = engine::Color{1.0f, 1.0f, 1.0f, fade * (0.75f + 0.25f * wave)};
  label_->color.a = fade;
}

}  // namespace skiprock::ui
