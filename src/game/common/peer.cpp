/*
 * Looks up the current world's network manager on every call, so no role is cached; without a
 * world or a manager both answers are false.
 */
#include "game/common/peer.h"

#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::game {

bool IsServerPeer() {
  engine::World* w = engine::World::Current();
  const net::NetworkManager* net = w ? net::NetworkManager::Find(*w) : nullptr;
  return net != nullptr && net->IsServer();
}

bool IsClientPeer() {
  engine::World* w = engine::World::Current();
  const net::NetworkManager* net = w ? net::NetworkManager::Find(*w) : nullptr;
  return net != nullptr && net->IsClient();
}

}  // namespace skiprock::game
