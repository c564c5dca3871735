// Replication: spawns, despawns, variable and list changes. The server side logs them for the
// next send; the client side decodes and checks them in the receive loop and applies them when
// they are published.
#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

// ---------------------------------------------------------------- server

bool NetworkManager::SpawnObject(NetworkObject& object, ClientId owner, bool isPlayer) {
  engine::GameObject& root = object.gameObject();
  if (!IsServer()) {
    engine::Log::Warn("netcode: only a running server spawns objects (\"{}\")", root.name());
    return false;
  }
  if (object.spawned_) {
    engine::Log::Warn("netcode: \"{}\" is spawned already", root.name());
    return false;
  }
  if (root.parent() != nullptr || root.GetComponent<NetworkObject>() != &object) {
    engine::Log::Warn("netcode: \"{}\" cannot be spawned: its NetworkObject must sit on a root object", root.name());
    return false;
  }
  // The spawn message names the template by id and a client looks that id up among its own, so an
  // unregistered template could not be rebuilt there.
  const engine::Template* tmpl = root.sourceTemplate();
  if (tmpl == nullptr || !IsRegistered(*tmpl)) {
    engine::Log::Error("netcode: \"{}\" cannot be spawned: its template is not registered", root.name());
    return false;
  }
  // A client can own an object only once it is approved; the server's own id has no such
  // condition.
  if (owner != kServerClientId) {
    const Peer* peer = impl_->sessions.Find(owner);
    if (peer == nullptr || peer->state != PeerState::Approved) {
      engine::Log::Warn("netcode: \"{}\" cannot be owned by client {}: it is not connected", root.name(), owner);
      return false;
    }
  }
  object.CollectBehaviours();
  if (object.behaviours_.size() > protocol::kMaxBehavioursPerObject) {
    engine::Log::Error("netcode: \"{}\" has more than 255 replicated components", root.name());
    object.DetachBehaviours();
    return false;
  }
  NetworkObjectId id = impl_->nextObjectId++;
  // The counter can come round to the value reserved for "no object"; a second draw skips it.
  if (id == kNoNetworkObject) id = impl_->nextObjectId++;
  object.id_ = id;
  object.owner_ = owner;
  object.isPlayer_ = isPlayer;
  object.templateId_ = tmpl->Id();
  // Spawned and listed before the hooks run, because MarkDirty and QueueListChange ignore an
  // object that is not spawned, and a hook may despawn it again.
  object.SetSpawned(true);
  impl_->spawned.Add(id, &object);

  // What the spawn hooks send about the object must follow its spawn, which carries the values
  // the hooks set: the spawn goes into the log where the hooks began.
  const size_t mark = impl_->outbox.Mark();
  // Walks a copy of the list, so a hook that changes the object's components does not invalidate
  // the loop.
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object.behaviours_)) {
    if (behaviour == nullptr) continue;
    Guarded("OnNetworkSpawn", [&] { behaviour->OnNetworkSpawn(); });
    if (!object.spawned_) return true;  // a hook despawned it, or stopped the layer
  }
  // The spawn message below writes the full current state, so variables the hooks set would be
  // sent a second time if they stayed dirty.
  for (NetworkBehaviour* behaviour : object.behaviours_) {
    if (behaviour == nullptr) continue;
    for (NetworkField* field : behaviour->fields()) {
      if (!field->IsList()) static_cast<NetworkVariableBase*>(field)->ClearDirty();
    }
  }
  // Only the set is cleared. The id may remain in dirtyOrder, where TakeValues passes over entries
  // the set no longer holds.
  impl_->dirty.erase(id);
  // The log may have become shorter while the hooks ran, and mark would then lie past its end:
  // with mark 5 and an end of 2, the spawn goes in at 2.
  const size_t at = std::min(mark, impl_->outbox.Mark());
  impl_->outbox.InsertMessage(at, impl_->SpawnMessage(object));
  // The insert moves later log entries up by one, so start positions behind it move too. With the
  // spawn at 3, a peer starting at 5 now starts at 6, while one starting at 3 or before keeps its
  // place and gets the spawn.
  for (auto& [client, peer] : impl_->sessions.peers()) {
    if (peer.from > at) ++peer.from;  // approved while the hooks ran: the spawn is not for it
  }
  return true;
}

void NetworkManager::DespawnObject(NetworkObject& object, bool destroy) {
  if (!IsServer()) {
    engine::Log::Warn("netcode: only a running server despawns objects (\"{}\")", object.gameObject().name());
    return;
  }
  if (!object.spawned_) {
    engine::Log::Warn("netcode: \"{}\" is not spawned", object.gameObject().name());
    return;
  }
  const NetworkObjectId id = object.id_;
  // A despawn hook, or a call body delivered below, may ask for the same despawn again; the failed
  // insert ends that inner call and leaves the work to the outer one.
  if (!impl_->despawning.insert(id).second) return;
  // Nothing that arrived about it is published any more.
  impl_->events.DropAbout(&object);
  // A host's own client gets what was sent about the object before it goes, as a remote one does.
  if (role_ == Role::Host) impl_->DeliverLocal(impl_->loopback.TakeBroadcastsAbout(id), true);
  // The hooks run while the object is still spawned, so variables they set are still marked dirty
  // and list changes still reach the log.
  impl_->RunDespawnHooks(object);
  // Its last values go before the despawn.
  for (PendingValues& pending : impl_->TakeValues(id)) {
    for (auto& [behaviour, item] : pending.behaviours) impl_->outbox.AddValues(id, behaviour, std::move(item));
  }
  // Repeated for what was broadcast about the object since the first delivery, such as calls made
  // by the hooks.
  if (role_ == Role::Host) impl_->DeliverLocal(impl_->loopback.TakeBroadcastsAbout(id), true);
  impl_->despawning.erase(id);
  if (!object.spawned_) return;  // a hook or a call body stopped the layer meanwhile
  impl_->spawned.erase(id);
  object.SetSpawned(false);
  impl_->outbox.AddMessage(msg::Encode(msg::Despawn{id}));
  // Without destroy the game object stays in the world, merely no longer spawned.
  if (destroy) world_.Destroy(&object.gameObject());
}

void NetworkManager::MarkDirty(NetworkObject& object) {
  if (!IsServer() || !object.spawned_) return;
  // The set answers whether an object is waiting and the vector keeps the order of first marking,
  // so an object changed many times between two sends is queued once.
  if (impl_->dirty.insert(object.id_).second) impl_->dirtyOrder.push_back(object.id_);
}

// List changes enter the log one by one as they happen, unlike variables, which are marked dirty
// and written with their latest value when TakeValues runs.
void NetworkManager::QueueListChange(NetworkBehaviour& behaviour, uint8_t fieldIndex, std::span<const uint8_t> change) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  impl_->outbox.AddListChange(object->id_, behaviour.behaviourIndex_, fieldIndex, change);
}

// Takes the changed variables of one object, or of all dirty ones when `only` is kNoNetworkObject,
// and clears their dirty flags. A value taken here must therefore be sent by the caller, or the
// change is lost.
std::vector<PendingValues> NetworkManager::Impl::TakeValues(NetworkObjectId only) {
  std::vector<NetworkObjectId> ids;
  if (only != kNoNetworkObject) {
    if (!dirty.contains(only)) return {};
    ids.push_back(only);
    dirty.erase(only);
  } else {
    for (NetworkObjectId id : dirtyOrder) {
      // An id can stand here twice or be stale. If object 7 is marked, taken alone and marked
      // again, the vector holds 7, 7: the first erases it from the set and the second is skipped.
      if (dirty.erase(id) > 0) ids.push_back(id);
    }
    dirtyOrder.clear();
  }
  std::vector<PendingValues> out;
  for (NetworkObjectId id : ids) {
    NetworkObject* object = m.FindSpawned(id);
    if (object == nullptr) continue;
    PendingValues pending{id, {}};
    for (NetworkBehaviour* behaviour : object->behaviours_) {
      if (behaviour == nullptr) continue;
      // One bit per field index, with the values packed in the order of fields(). Changed fields 0
      // and 2 give mask 5 and two values. HandleValues reads from bit 0 upwards, so the writing
      // order must be ascending by index.
      uint64_t mask = 0;
      Writer values;
      for (NetworkField* field : behaviour->fields()) {
        if (field->IsList()) continue;
        auto* variable = static_cast<NetworkVariableBase*>(field);
        if (!variable->dirty()) continue;
        mask |= uint64_t{1} << field->index();
        field->WriteState(values);
        variable->ClearDirty();
      }
      if (mask == 0) continue;
      Writer item(values.size() + 4);
      msg::Write(item, msg::ValuesItem{mask, values.bytes()});
      pending.behaviours.emplace_back(behaviour->behaviourIndex_, item.TakeBytes());
    }
    if (!pending.behaviours.empty()) out.push_back(std::move(pending));
  }
  return out;
}

std::vector<uint8_t> NetworkManager::Impl::SpawnMessage(NetworkObject& object) {
  engine::GameObject& root = object.gameObject();
  std::vector<Writer> states(object.behaviours_.size());
  msg::Spawn spawn;
  spawn.object = object.id_;
  spawn.templateId = object.templateId_;
  spawn.owner = object.owner_;
  spawn.flags = object.isPlayer_ ? protocol::kSpawnFlagPlayer : 0;
  spawn.position = root.position();
  spawn.rotation = root.rotation();
  for (size_t i = 0; i < states.size(); ++i) {
    // A component that is gone still contributes an empty state, which keeps the later states at
    // their component's index.
    if (NetworkBehaviour* behaviour = object.behaviours_[i]) {
      for (NetworkField* field : behaviour->fields()) field->WriteState(states[i]);
    }
    spawn.states.push_back(states[i].bytes());
  }
  return msg::Encode(std::move(spawn));
}

// ---------------------------------------------------------------- client

void NetworkManager::Impl::HandleSpawn(Peer& from, std::span<const uint8_t> body) {
  Peer* peer = &from;
  msg::Spawn spawn;
  if (!msg::Read(body, spawn)) return Drop(peer, "a spawn", "truncated or out of range");
  const NetworkObjectId id = spawn.object;
  const uint32_t templateId = spawn.templateId;
  // An id stays taken until its despawn has been published, even if that despawn has already
  // arrived.
  if (spawned.contains(id) || despawnArrived.contains(id)) return Drop(peer, "a spawn", "object {} exists already", id);
  if (spawned.size() >= protocol::kMaxSpawnedCopies) return Drop(peer, "a spawn", "too many objects");
  auto tmplIt = templates.find(templateId);
  if (tmplIt == templates.end()) return Drop(peer, "a spawn", "unknown template id {}", templateId);
  const engine::Template& tmpl = *tmplIt->second;

  NetworkObject* object = nullptr;
  std::shared_ptr<SpawnHandler> handler;
  // Holds its own reference, so the handler outlives the calls into it even if it is unregistered
  // meanwhile.
  if (auto h = handlers.find(templateId); h != handlers.end()) handler = h->second;
  if (handler) {
    Guarded("a spawn handler's Instantiate",
            [&] { object = handler->Instantiate(spawn.owner, spawn.position, spawn.rotation); });
    if (object == nullptr) return Drop(peer, "a spawn", "the handler of \"{}\" made no object", tmpl.name);
    if (object->spawned_) return Drop(peer, "a spawn", "the spawn handler returned a spawned object");
  } else {
    engine::GameObject* root = m.world_.Instantiate(tmpl, spawn.position, spawn.rotation);
    object = root->GetComponent<NetworkObject>();
    if (object == nullptr) {
      m.world_.Destroy(root);
      return Drop(peer, "a spawn", "template \"{}\" has no NetworkObject", tmpl.name);
    }
  }
  // Failures after the object exists end here. It is undone by the route that made it, the handler
  // or the world, before the message is dropped.
  auto discard = [&](std::string_view why) {
    object->DetachBehaviours();
    if (handler) {
      Guarded("a spawn handler's Destroy", [&] { handler->Destroy(object); });
    } else {
      m.world_.Destroy(&object->gameObject());
    }
    Drop(peer, "a spawn", "{}", why);
  };
  object->CollectBehaviours();
  // States are matched to components by position alone, so the counts must agree before any is
  // read.
  if (object->behaviours_.size() != spawn.states.size())
    return discard(fmt::format("\"{}\" has {} replicated components here, {} on the server", tmpl.name,
                               object->behaviours_.size(), spawn.states.size()));
  // Values are only staged in this pass and committed in the next, once all states have decoded to
  // their last byte. A refused spawn thus commits no values.
  for (size_t i = 0; i < spawn.states.size(); ++i) {
    Reader state(spawn.states[i]);
    for (NetworkField* field : object->behaviours_[i]->fields()) {
      if (!field->ReadStagedState(state)) return discard("a value does not decode");
    }
    if (state.remaining() != 0) return discard("a state has trailing bytes");
  }
  for (NetworkBehaviour* behaviour : object->behaviours_) {
    for (NetworkField* field : behaviour->fields()) field->CommitStagedState();
  }
  object->id_ = id;
  object->owner_ = spawn.owner;
  object->isPlayer_ = (spawn.flags & protocol::kSpawnFlagPlayer) != 0;
  object->templateId_ = templateId;
  object->SetSpawned(true);
  spawned.Add(id, object);
  // The id names a live copy again, so a despawn for it must no longer be excused as one for a
  // forgotten object.
  forgotten.erase(id);
  // Its spawn hooks run after the loop, one event per component.
  spawnPending.insert(id);
  // While the id is in spawnPending, a despawn skips the despawn hooks, since the spawn hooks have
  // not finished.
  for (size_t i = 0; i < object->behaviours_.size(); ++i) {
    PendingEvent e;
    e.kind = PendingEvent::Kind::SpawnHook;
    e.client = from.clientId;
    e.object = object;
    e.behaviour = static_cast<uint8_t>(i);
    events.Post(std::move(e));
  }
  // With no components no event was posted that could lead to the mark being cleared, so it goes
  // at once.
  if (object->behaviours_.empty()) spawnPending.erase(id);
}

void NetworkManager::Impl::HandleDespawn(Peer& peer, std::span<const uint8_t> body) {
  msg::Despawn despawn;
  if (!msg::Read(body, despawn)) return Drop(&peer, "a despawn", "malformed");
  const NetworkObjectId id = despawn.object;
  NetworkObject* object = Addressed(id);
  if (object == nullptr) {
    // The server may still despawn an object this side has let go through Forget. Erasing the id
    // excuses one such message; a second one is dropped as unknown.
    if (forgotten.erase(id) == 0) Drop(&peer, "a despawn", "unknown object id {}", id);
    return;
  }
  // Gone for what arrives after it; the copy goes when the despawn is published.
  despawnArrived.insert(id);
  PendingEvent e;
  e.kind = PendingEvent::Kind::Despawned;
  e.client = peer.clientId;
  e.object = object;
  events.Post(std::move(e));
}

void NetworkManager::Impl::PublishDespawned(PendingEvent& e) {
  NetworkObject& object = *e.object;
  const NetworkObjectId id = object.id_;
  spawned.erase(id);
  despawnArrived.erase(id);
  // Despawn hooks pair with spawn hooks: if the id was still pending, both the mark and the
  // despawn hooks are dropped.
  if (spawnPending.erase(id) == 0) RunDespawnHooks(object);
  object.SetSpawned(false);
  object.DetachBehaviours();
  // Comes last, because the object may not exist after it.
  RemoveCopy(object);
}

void NetworkManager::Impl::HandleValues(Peer& peer, NetworkObject& object, NetworkBehaviour& behaviour,
                                        std::span<const uint8_t> body) {
  msg::ValuesItem values;
  if (!msg::Read(body, values)) return Drop(&peer, "a variable change", "no values");
  // Every value is checked before any is posted: a change that does not decode changes nothing.
  const auto& fields = behaviour.fields();
  std::vector<std::pair<uint8_t, std::span<const uint8_t>>> changed;
  Reader r(values.values);
  // Walks the mask from bit 0, taking one value per set bit: mask 5 reads field 0, then field 2. A
  // bit past the component's fields, or on a list, refuses the whole change.
  for (size_t index = 0; index < protocol::kMaxFieldsPerBehaviour; ++index) {
    if ((values.mask & (uint64_t{1} << index)) == 0) continue;
    if (index >= fields.size() || fields[index]->IsList())
      return Drop(&peer, "a variable change", "no variable {}", index);
    const size_t start = r.position();
    if (!fields[index]->ReadStagedState(r)) return Drop(&peer, "a variable change", "a value does not decode");
    // Keeps the exact bytes the value took up, so that each variable can be posted as an event of
    // its own.
    changed.emplace_back(static_cast<uint8_t>(index), values.values.subspan(start, r.position() - start));
  }
  if (r.remaining() != 0) return Drop(&peer, "a variable change", "trailing bytes");
  for (const auto& [index, bytes] : changed) {
    PendingEvent e;
    e.kind = PendingEvent::Kind::Value;
    e.client = peer.clientId;
    e.object = &object;
    e.behaviour = behaviour.behaviourIndex_;
    e.field = index;
    events.Post(e, bytes);
  }
}

void NetworkManager::Impl::PublishValue(PendingEvent& e) {
  NetworkBehaviour* behaviour = e.object->behaviours_.at(e.behaviour);
  auto* variable = static_cast<NetworkVariableBase*>(behaviour->fields().at(e.field));
  // Decodes again because the staging place is shared by all changes to the variable. If 3 and
  // then 5 arrive before publishing, the check leaves 5 staged, and the first event must still
  // apply 3.
  Reader r(events.BytesOf(e));
  if (!variable->ReadStagedState(r)) return;  // checked on arrival; cannot fail
  Guarded("a value change handler", [&] { variable->ApplyStaged(); });
}

void NetworkManager::Impl::HandleList(Peer& peer, NetworkObject& object, NetworkBehaviour& behaviour,
                                      std::span<const uint8_t> body) {
  msg::ListItem list;
  if (!msg::Read(body, list)) return Drop(&peer, "a list change", "truncated");
  const auto& fields = behaviour.fields();
  // PublishList casts the field to a list without asking again, so its kind and index must be
  // settled here.
  if (list.field >= fields.size() || !fields[list.field]->IsList())
    return Drop(&peer, "a list change", "no list {}", list.field);
  // Whether a change fits the list depends on the changes before it: it is checked as it applies.
  PendingEvent e;
  e.kind = PendingEvent::Kind::List;
  e.client = peer.clientId;
  e.object = &object;
  e.behaviour = behaviour.behaviourIndex_;
  e.field = list.field;
  events.Post(e, list.changes);
}

void NetworkManager::Impl::PublishList(PendingEvent& e) {
  NetworkBehaviour* behaviour = e.object->behaviours_.at(e.behaviour);
  auto* list = static_cast<NetworkListBase*>(behaviour->fields().at(e.field));
  Reader r(events.BytesOf(e));
  // One event may carry several changes, each read from where the last one ended. When one fails,
  // the rest are discarded but those before it stay applied.
  while (r.remaining() > 0) {
    bool applied = false;
    Guarded("a list change handler", [&] { applied = list->ApplyChange(r); });
    if (!applied) return Drop(e.client, "a list change", "out of range or malformed");
    if (!e.object->spawned_) return;  // a handler despawned it or stopped the layer
  }
}

void NetworkManager::Impl::RunDespawnHooks(NetworkObject& object) {
  // Walks a copy for the same reason as at spawning, with each hook guarded separately.
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object.behaviours_)) {
    if (behaviour != nullptr) Guarded("OnNetworkDespawn", [&] { behaviour->OnNetworkDespawn(); });
  }
}

void NetworkManager::Impl::RemoveCopy(NetworkObject& object) {
  // Mirrors the choice made in HandleSpawn, but looks the handler up anew by the stored template
  // id, so the registration at this moment decides.
  if (auto it = handlers.find(object.templateId_); it != handlers.end()) {
    std::shared_ptr<SpawnHandler> handler = it->second;
    Guarded("a spawn handler's Destroy", [&] { handler->Destroy(&object); });
  } else {
    m.world_.Destroy(&object.gameObject());
  }
}

// Lets go of a copy without waiting for the server's despawn and without destroying it. Queued
// events go first, since they point at the object, and the id is remembered so that HandleDespawn
// accepts the despawn that may still come.
void NetworkManager::Impl::Forget(NetworkObject& object) {
  const NetworkObjectId id = object.id_;
  events.DropAbout(&object);
  spawned.erase(id);
  despawnArrived.erase(id);
  if (spawnPending.erase(id) == 0) RunDespawnHooks(object);
  object.SetSpawned(false);
  forgotten.insert(id);
}

}  // namespace skiprock::net
