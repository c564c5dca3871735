#pragma once
// The sound of a person's client: the game's effects (assets/sounds/, made by tools/sound/make.py)
// through the mixer, as the world's engine::SoundOut. A machine without an audio device plays on
// in silence, with one line in the log; the browser build has no sound (client_sound_silent.cpp).
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/audio/sound_mixer.h"

namespace skiprock::engine {
class World;
}

namespace skiprock::app {

/// The game's effects as the screens name them (desktop build).
std::vector<audio::SoundEffect> GameSoundEffects();

class ClientSound {
 public:
  /// Opens the sound for `world` (whose frames then play into it) from `assetRoot`/sounds.
  static std::unique_ptr<ClientSound> Open(engine::World& world, const std::filesystem::path& assetRoot);
  ~ClientSound();

  /// 0..1.
  void SetVolume(float volume);
  void SetMuted(bool muted);
  /// A hidden or minimised window is silent.
  void SetHidden(bool hidden);

  struct Impl;

 private:
  explicit ClientSound(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiprock::app
