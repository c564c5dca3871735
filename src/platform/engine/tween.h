#pragma once
// Fades of a sprite's alpha over game time, with a completion callback.
#include <functional>
#include <vector>

#include "platform/engine/object_id.h"

namespace skiprock::engine {

class SpriteRenderer;
class World;

class TweenRunner {
 public:
  explicit TweenRunner(World& world) : world_(world) {}
  /// Fades `sprite`'s alpha from its current value to `alpha` over `seconds`; then runs `done`.
  /// A fade whose object is destroyed ends silently.
  void FadeAlpha(SpriteRenderer& sprite, float alpha, float seconds, std::function<void()> done = {});
  void Update(float dt);
  size_t Count() const { return fades_.size(); }

 private:
  struct Fade {
    ObjectId object;
    SpriteRenderer* sprite;
    float from;
    float to;
    float seconds;
    float elapsed;
    std::function<void()> done;
  };
  World& world_;
  std::vector<Fade> fades_;
};

}  // namespace skiprock::engine
