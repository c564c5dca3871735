#pragma once
// Where the game's sound effects go. A window's process sets one as its world's singleton (the
// mixer); a server, a bot or a test has none, and then nothing is played. Screens name the effect.
#include <string_view>

#include "platform/engine/world.h"

namespace skiprock::engine {

class SoundOut {
 public:
  virtual ~SoundOut() = default;
  /// Plays the effect of this name once (or leaves it out: unknown, muted, too many at once).
  virtual void Play(std::string_view effect) = 0;
};

/// Plays `effect` through the current world's sound output, when it has one.
inline void PlaySound(std::string_view effect) {
  if (World* world = World::Current()) {
    if (SoundOut* out = world->Singleton<SoundOut>()) out->Play(effect);
  }
}

}  // namespace skiprock::engine
