/*
 * Ties replicated fields and remote calls to the component that declares them and passes field
 * changes on to the manager. Fields and calls register themselves with their owner while they are
 * constructed, so declaration order fixes the field indexes. A write is first tested with
 * MayWrite, then reported through MarkChanged or QueueChange, which drop it unless the object is
 * spawned and this peer is the server.
 */
#include "platform/netcode/network_behaviour.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_list.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net {

namespace {
// With no manager, or one that is not running, writing is allowed, so values can be set up before
// a session starts.
bool ClientMayNotWrite(const NetworkManager* manager) {
  if (manager == nullptr || !manager->IsListening() || manager->IsServer()) return false;
  engine::Log::Warn("netcode: only the server writes replicated values; the change is refused");
  return true;
}
}  // namespace

void NetworkListIndexWarning(int index, int count) {
  engine::Log::Warn("netcode: list index {} is out of range (count {}); the change is refused", index, count);
}

// ---------------------------------------------------------------- fields

NetworkField::NetworkField(NetworkBehaviour* owner) : owner_(owner) { index_ = owner_->AddField(this); }

void NetworkVariableBase::MarkChanged() {
  NetworkObject* object = owner_->object_;
  if (object == nullptr || !object->IsSpawned()) return;  // travels with the spawn
  NetworkManager* manager = owner_->networkManager();
  if (manager == nullptr || !manager->IsServer()) return;
  // The flag tells which variable changed and MarkDirty tells which object to look at; both are
  // needed. Several changes between two sends leave a single flag.
  dirty_ = true;
  manager->MarkDirty(*object);
}

bool NetworkVariableBase::MayWrite() const { return !ClientMayNotWrite(owner_->networkManager()); }

// Unlike a variable, a list hands over each change as encoded bytes, so the operations themselves
// travel, not only the final contents.
void NetworkListBase::QueueChange(const Writer& change) {
  NetworkObject* object = owner_->object_;
  if (object == nullptr || !object->IsSpawned()) return;
  NetworkManager* manager = owner_->networkManager();
  if (manager == nullptr || !manager->IsServer()) return;
  manager->QueueListChange(*owner_, index_, change.bytes());
}

bool NetworkListBase::MayWrite() const { return !ClientMayNotWrite(owner_->networkManager()); }

RpcBase::RpcBase(NetworkBehaviour* owner, uint32_t id, Kind kind) : owner_(owner), id_(id), kind_(kind) {
  owner_->AddRpc(this);
}

// ---------------------------------------------------------------- behaviour

NetworkBehaviour::~NetworkBehaviour() {
  if (object_ == nullptr) return;
  auto& list = object_->behaviours_;
  // The slot is set to null, not erased, because the behaviours after it must keep their indexes.
  // Code walking behaviours_ therefore has to test for null.
  std::replace(list.begin(), list.end(), this, static_cast<NetworkBehaviour*>(nullptr));
  object_->calls_.RemoveBehaviour(behaviourIndex_);
}

uint8_t NetworkBehaviour::AddField(NetworkField* field) {
  if (fields_.size() >= protocol::kMaxFieldsPerBehaviour) {
    engine::Log::Error("netcode: a component declares more than 255 replicated fields; the rest are not replicated");
    return static_cast<uint8_t>(protocol::kMaxFieldsPerBehaviour - 1);
  }
  // The index is the slot just filled: the first field gets 0, the third gets 2.
  fields_.push_back(field);
  return static_cast<uint8_t>(fields_.size() - 1);
}

void NetworkBehaviour::AddRpc(RpcBase* rpc) {
  // The first declaration of an id wins; a later one is never entered in rpcs_ and so cannot be
  // found by id.
  if (FindRpc(rpc->id()) != nullptr) {
    engine::Log::Error("netcode: remote call id {} is declared twice on one component", rpc->id());
    return;
  }
  rpcs_.push_back({rpc->id(), rpc});
}

NetworkManager* NetworkBehaviour::FindManager() const {
  // A null result is not remembered in effect: networkManager() searches again on the next call
  // until a manager exists.
  manager_ = NetworkManager::Find(world());
  return manager_;
}

NetworkObject* NetworkBehaviour::networkObject() const {
  return object_ != nullptr ? object_ : gameObject().GetComponentInParent<NetworkObject>();
}

bool NetworkBehaviour::IsServer() const {
  const NetworkManager* m = networkManager();
  return m != nullptr && m->IsServer();
}

bool NetworkBehaviour::IsClient() const {
  const NetworkManager* m = networkManager();
  return m != nullptr && m->IsClient();
}

bool NetworkBehaviour::IsHost() const {
  const NetworkManager* m = networkManager();
  return m != nullptr && m->IsHost();
}

bool NetworkBehaviour::IsOwner() const {
  const NetworkObject* o = networkObject();
  if (o == nullptr) return false;
  const NetworkManager* m = networkManager();
  // Without a manager the local id counts as the server's, so an object owned by the server is
  // also owned here.
  return o->OwnerClientId() == (m ? m->LocalClientId() : kServerClientId);
}

bool NetworkBehaviour::IsSpawned() const { return object_ != nullptr && object_->IsSpawned(); }

ClientId NetworkBehaviour::OwnerClientId() const {
  const NetworkObject* o = networkObject();
  return o != nullptr ? o->OwnerClientId() : kServerClientId;
}

}  // namespace skiprock::net
