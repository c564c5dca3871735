/*
 * Moves sprite alphas in a straight line towards their targets, one step per Update. A negative
 * seconds value marks an entry for removal once the pass is over.
 */
#include "platform/engine/tween.h"

#include <algorithm>

#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::engine {

void TweenRunner::FadeAlpha(SpriteRenderer& sprite, float alpha, float seconds, std::function<void()> done) {
  fades_.push_back({sprite.gameObject().id(), &sprite, sprite.color.a, alpha, seconds, 0.0f, std::move(done)});
}

void TweenRunner::Update(float dt) {
  // Callbacks wait until the loop and the erase are over, so one that calls FadeAlpha can grow
  // fades_ freely.
  std::vector<std::function<void()>> finished;
  for (auto& f : fades_) {
    if (world_.Get(f.object) == nullptr) {
      f.seconds = -1.0f;  // object gone: drop silently
      continue;
    }
    f.elapsed += dt;
    // Fading 1 to 0 over 2 s, 0.5 s in: t is 0.25, alpha 0.75.
    const float t = f.seconds <= 0.0f ? 1.0f : std::min(1.0f, f.elapsed / f.seconds);
    f.sprite->color.a = f.from + (f.to - f.from) * t;
    if (t >= 1.0f) {
      if (f.done) finished.push_back(std::move(f.done));
      f.seconds = -1.0f;
    }
  }
  fades_.erase(std::remove_if(fades_.begin(), fades_.end(), [](const Fade& f) { return f.seconds < 0.0f; }),
               fades_.end());
  for (auto& done : finished) world_.Guarded("tween callback", nullptr, done);
}

}  // namespace skiprock::engine
