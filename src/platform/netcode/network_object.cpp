#include "platform/netcode/network_object.h"

#include "platform/engine/game_object.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::net {

NetworkObject::~NetworkObject() {
  DetachBehaviours();
  if (!spawned_) return;
  // Freed without the layer noticing (the world's destroy hook and OnDestroy normally despawn it
  // first): at least make sure the layer holds no pointer to it. The object's other components may
  // be gone already, so nothing else runs.
  if (NetworkManager* manager = NetworkManager::Find(world())) manager->ObjectGone(*this);
}

bool NetworkObject::IsOwner() const {
  const NetworkManager* manager = NetworkManager::Find(world());
  return owner_ == (manager ? manager->LocalClientId() : kServerClientId);
}

NetworkManager& NetworkObject::networkManager() const { return NetworkManager::Of(world()); }

void NetworkObject::Spawn() { networkManager().SpawnObject(*this, kServerClientId, false); }

void NetworkObject::SpawnWithOwnership(ClientId client) { networkManager().SpawnObject(*this, client, false); }

void NetworkObject::Despawn(bool destroy) { networkManager().DespawnObject(*this, destroy); }

void NetworkObject::OnDestroy() {
  if (!spawned_) return;
  if (NetworkManager* manager = NetworkManager::Find(world())) manager->OnObjectDestroying(gameObject());
}

void NetworkObject::CollectBehaviours() {
  DetachBehaviours();
  std::vector<engine::GameObject*> stack{&gameObject()};
  while (!stack.empty()) {
    engine::GameObject* o = stack.back();
    stack.pop_back();
    for (const auto& c : o->components()) {
      if (auto* b = dynamic_cast<NetworkBehaviour*>(c.get())) behaviours_.push_back(b);
    }
    // Depth first, children in order: push them reversed so the first child is visited first.
    for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) stack.push_back(*it);
  }
  for (size_t i = 0; i < behaviours_.size(); ++i) {
    behaviours_[i]->object_ = this;
    behaviours_[i]->spawnedId_ = spawned_ ? id_ : kNoNetworkObject;
    behaviours_[i]->behaviourIndex_ = static_cast<uint8_t>(i);
    for (const auto& [id, rpc] : behaviours_[i]->rpcs_)
      calls_.Add({id, static_cast<uint8_t>(i), static_cast<uint8_t>(rpc->kind()), rpc});
  }
}

void NetworkObject::SetSpawned(bool spawned) {
  spawned_ = spawned;
  for (NetworkBehaviour* b : behaviours_) {
    if (b != nullptr) b->spawnedId_ = spawned ? id_ : kNoNetworkObject;
  }
}

void NetworkObject::DetachBehaviours() {
  for (NetworkBehaviour* b : behaviours_) {
    if (b != nullptr && b->object_ == this) {
      b->object_ = nullptr;
      b->spawnedId_ = kNoNetworkObject;
    }
  }
  behaviours_.clear();
  calls_.Clear();
}

}  // namespace skiprock::net
