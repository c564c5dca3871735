/*
 * Hands out and takes back networked instances, with one queue of idle handles for each registered
 * template. Registration fills the queue and gives the network layer a handler, which forwards its
 * spawns and despawns to the same steps that game code calls directly. A template must be
 * registered before an instance can be taken or returned; Awake does this for the configured rows
 * and AddTemplate for later ones. Taking an instance raises its lease, so PooledRefs from an
 * earlier use stop resolving.
 */
#include "game/net/network_object_pool.h"

#include "game/net/pooled_ref.h"

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_object.h"

namespace skiprock::game {

// ---------------------------------------------------------------- handler

net::NetworkObject* PooledTemplateInstanceHandler::Instantiate(net::ClientId /*owner*/, engine::Vec3 position,
                                                               float rotation) {
  return m_Pool->GetNetworkObjectInternal(*m_Template, position, rotation);
}

void PooledTemplateInstanceHandler::Destroy(net::NetworkObject* object) {
  m_Pool->ReturnNetworkObject(object, *m_Template);
}

// ---------------------------------------------------------------- pool

NetworkObjectPool* NetworkObjectPool::Singleton() {
  engine::World* world = engine::World::Current();
  return world ? world->Singleton<NetworkObjectPool>() : nullptr;
}

void NetworkObjectPool::Awake() {
  NetworkObjectPool* existing = world().Singleton<NetworkObjectPool>();
  // The surplus pool returns before InitializePool, so Awake registers no handlers for it. Its
  // OnDestroy then finds another pool as the singleton and withdraws nothing.
  if (existing != nullptr && existing != this) {
    world().Destroy(&gameObject());
    return;
  }
  world().SetSingleton<NetworkObjectPool>(this);
  InitializePool();
}

void NetworkObjectPool::OnDestroy() {
  if (world().Singleton<NetworkObjectPool>() != this) return;
  world().ClearSingleton<NetworkObjectPool>(this);
  // The handlers point at this pool: withdraw the ones still registered so the layer cannot call a
  // pool that is gone.
  if (net::NetworkManager* manager = net::NetworkManager::Find(world())) {
    for (const engine::Template* tmpl : templates) {
      // ClearPool may have withdrawn the handler already while the template stayed in the set,
      // hence the question to the manager first.
      if (handlers_.contains(tmpl) && manager->HasSpawnHandler(*tmpl)) manager->RemoveSpawnHandler(*tmpl);
    }
  }
}

void NetworkObjectPool::InitializePool() {
  // A second pass would replace the queues with empty ones and lose the handles waiting in them.
  if (m_HasInitialized) return;
  for (const PoolConfigObject& row : PooledTemplatesList) {
    if (row.Template == nullptr) {
      engine::Log::Error("NetworkObjectPool: a row of PooledTemplatesList has no template");
      continue;
    }
    RegisterTemplateInternal(*row.Template, row.PrewarmCount);
  }
  m_HasInitialized = true;
}

void NetworkObjectPool::RegisterTemplateInternal(const engine::Template& tmpl, int32_t prewarmCount) {
  templates.insert(&tmpl);
  // The queue must exist before the prewarm loop, because ReturnNetworkObject refuses a template
  // that has none.
  pooledObjects[&tmpl] = std::deque<engine::ObjectId>();
  for (int32_t i = 0; i < prewarmCount; ++i) {
    engine::GameObject* instance = CreateInstance(tmpl);
    auto* object = instance->GetComponent<net::NetworkObject>();
    if (object == nullptr) {
      engine::Log::Error("NetworkObjectPool: template \"{}\" has no NetworkObject", tmpl.name);
      world().Destroy(instance);
      // Further copies of the same template would lack the component too, so prewarming stops at
      // the first.
      break;
    }
    ReturnNetworkObject(object, tmpl);
  }
  auto handler = std::make_shared<PooledTemplateInstanceHandler>(tmpl, *this);
  handlers_[&tmpl] = handler;
  net::NetworkManager::Of(world()).AddSpawnHandler(tmpl, handler);
}

engine::GameObject* NetworkObjectPool::CreateInstance(const engine::Template& tmpl) {
  engine::GameObject* instance = world().Instantiate(tmpl);
  // Without a lease a PooledRef could compare only the object's id, which stays the same when the
  // pool hands the instance out again.
  if (instance->GetComponent<PoolLease>() == nullptr) instance->AddComponent<PoolLease>();
  return instance;
}

net::NetworkObject* NetworkObjectPool::GetNetworkObject(const engine::Template& tmpl) {
  return GetNetworkObject(tmpl, engine::Vec3{}, 0.0f);
}

net::NetworkObject* NetworkObjectPool::GetNetworkObject(const engine::Template& tmpl, engine::Vec3 position,
                                                        float rotation) {
  return GetNetworkObjectInternal(tmpl, position, rotation);
}

net::NetworkObject* NetworkObjectPool::GetNetworkObjectInternal(const engine::Template& tmpl, engine::Vec3 position,
                                                                float rotation) {
  auto it = pooledObjects.find(&tmpl);
  if (it == pooledObjects.end()) {
    engine::Log::Error("NetworkObjectPool: template \"{}\" is not pooled", tmpl.name);
    return nullptr;
  }
  net::NetworkObject* object = nullptr;
  auto& queue = it->second;
  // Handles are dropped until one still leads to a live object. With three queued and the first
  // two destroyed, both are discarded and the third is used; if none is left, a new instance is
  // made below, so an empty queue is no failure.
  while (object == nullptr && !queue.empty()) {
    // Oldest first; an instance destroyed behind the pool's back is skipped.
    engine::GameObject* instance = world().Get(queue.front());
    queue.pop_front();
    if (instance != nullptr && !instance->IsDestroyed()) object = instance->GetComponent<net::NetworkObject>();
  }
  if (object == nullptr) {
    engine::GameObject* instance = CreateInstance(tmpl);
    object = instance->GetComponent<net::NetworkObject>();
    if (object == nullptr) {
      engine::Log::Error("NetworkObjectPool: template \"{}\" has no NetworkObject", tmpl.name);
      world().Destroy(instance);
      return nullptr;
    }
  }
  engine::GameObject& go = object->gameObject();
  // References kept from the instance's last use must not reach this one.
  if (auto* lease = go.GetComponent<PoolLease>()) ++lease->generation;
  go.SetActive(true);
  // A reused instance still lies where its last use ended, so both position and rotation are set
  // at every handout.
  go.SetPosition(position);
  go.SetRotation(rotation);
  return object;
}

void NetworkObjectPool::ReturnNetworkObject(net::NetworkObject* object, const engine::Template& tmpl) {
  auto it = pooledObjects.find(&tmpl);
  if (it == pooledObjects.end()) {
    engine::Log::Error("NetworkObjectPool: template \"{}\" is not pooled", tmpl.name);
    return;
  }
  if (object == nullptr) return;
  object->gameObject().SetActive(false);
  // The handle joins the back and handouts take the front, so the longest idle instance goes
  // first. Return an instance once per use: two entries for it would give it to two takers.
  it->second.push_back(object->gameObject().id());
}

void NetworkObjectPool::AddTemplate(const engine::Template& tmpl, int32_t prewarmCount) {
  RegisterTemplateInternal(tmpl, prewarmCount);
}

void NetworkObjectPool::ClearPool() {
  net::NetworkManager& manager = net::NetworkManager::Of(world());
  // This cuts only the network layer's way in. GetNetworkObject still works for these templates,
  // because their queues remain.
  for (const engine::Template* tmpl : templates) manager.RemoveSpawnHandler(*tmpl);
}

size_t NetworkObjectPool::IdleCount(const engine::Template& tmpl) const {
  auto it = pooledObjects.find(&tmpl);
  // Handles of instances destroyed while idle are counted too, until a handout reaches and drops
  // them.
  return it == pooledObjects.end() ? 0 : it->second.size();
}

}  // namespace skiprock::game
