/*
 * Connects the game's sound effects to the world: Open builds the mixer and registers it as the
 * world's SoundOut, and the destructor takes it out again. Without a mixer the object still exists
 * and its setters do nothing, so callers need no special case.
 */
#include <utility>
#include <vector>

#include "app/client_sound.h"
#include "platform/audio/sound_mixer.h"
#include "platform/engine/world.h"

namespace skiprock::app {

// Voices and intervals keep a storm of captures a soft texture and the whole mix below full scale
// (tools/sound/make.py sets the files' peaks to match).
std::vector<audio::SoundEffect> GameSoundEffects() {
  return {
      {"launch", {"launch.wav"}, 2, 0.06},
      {"capture", {"capture_1.wav", "capture_3.wav", "capture_2.wav", "capture_4.wav"}, 2, 0.07},
      {"pickup", {"pickup.wav"}, 1, 0.1},
      {"buff", {"buff.wav"}, 1, 0.3},
      {"countdown", {"countdown.wav"}, 1, 0.5},
      {"match_end", {"match_end.wav"}, 1, 1.0},
      {"click", {"click.wav"}, 1, 0.04},
  };
}

struct ClientSound::Impl {
  engine::World* world = nullptr;
  std::unique_ptr<audio::SoundMixer> mixer;
  ~Impl() {
    // This body runs before the members are destroyed, so the world lets go of the mixer while it
    // still exists. The world must therefore outlive this object.
    if (mixer) world->ClearSingleton<engine::SoundOut>(mixer.get());
  }
};

ClientSound::ClientSound(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the header only declares Impl, and unique_ptr needs the full type to delete
// it.
ClientSound::~ClientSound() = default;

std::unique_ptr<ClientSound> ClientSound::Open(engine::World& world, const std::filesystem::path& assetRoot) {
  auto impl = std::make_unique<Impl>();
  impl->world = &world;
  std::string error;
  impl->mixer = audio::SoundMixer::Open(assetRoot / "sounds", GameSoundEffects(), &error);
  if (impl->mixer) {
    // The world gets a plain pointer; ownership stays with Impl.
    world.SetSingleton<engine::SoundOut>(impl->mixer.get());
  } else {
    world.log().Info("sound: none ({}); the game plays on in silence", error);
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<ClientSound>(new ClientSound(std::move(impl)));
}

void ClientSound::SetVolume(float volume) {
  if (impl_->mixer) impl_->mixer->SetVolume(volume);
}
void ClientSound::SetMuted(bool muted) {
  if (impl_->mixer) impl_->mixer->SetMuted(muted);
}
void ClientSound::SetHidden(bool hidden) {
  if (impl_->mixer) impl_->mixer->SetHidden(hidden);
}

}  // namespace skiprock::app
