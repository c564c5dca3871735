#pragma once
// For the first seconds of a match a ring pulses around the local player's base with the words
// "这是你的基地" above it, so a newcomer finds themselves among ten bases of similar colours. It
// follows the base on its own object (the player's object is the networking layer's) and goes
// away by itself.
#include "platform/engine/object_id.h"
#include "ui/base_ring.h"

namespace skiprock::engine {
class TextLabel;
}  // namespace skiprock::engine

namespace skiprock::ui {

class OwnBaseHint : public BaseRing {
 public:
  static constexpr const char* kText = "这是你的基地";
  /// Game seconds the hint stays; it fades out over the last half second.
  static constexpr float kSeconds = 5.0f;

  /// Puts a hint on the base of the player object `base` (replacing one still shown).
  static void ShowOn(engine::World& world, engine::ObjectId base);

  void Update(float dt) override;

 private:
  engine::TextLabel* label_ = nullptr;
};

}  // namespace skiprock::ui
