// The browser build has no sound: the page would load the mixer and the effects before its first
// frame, and its first load has no room for them.
#include "app/client_sound.h"

#include "platform/engine/world.h"

namespace skiprock::app {

struct ClientSound::Impl {};

ClientSound::ClientSound(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClientSound::~ClientSound() = default;

std::unique_ptr<ClientSound> ClientSound::Open(engine::World& world, const std::filesystem::path& /*assetRoot*/) {
  world.log().Info("sound: none in the browser build");
  return std::unique_ptr<ClientSound>(new ClientSound(std::make_unique<Impl>()));
}

void ClientSound::SetVolume(float) {}
void ClientSound::SetMuted(bool) {}
void ClientSound::SetHidden(bool) {}

}  // namespace skiprock::app
