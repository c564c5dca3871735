#pragma once
// Keeps ready-made, inactive instances of the networked objects that come and go all match long
// (balls and items). The server takes an instance before spawning it; on clients the pool is the
// spawn handler of each pooled template, so copies come from the pool and go back to it.
//
// One pool per world: a second one destroys its own object when it is created.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/object_id.h"
#include "platform/engine/template.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::engine {
class GameObject;
}

namespace skiprock::net {
class NetworkObject;
}

namespace skiprock::game {

/// One row of the pool's configuration (scene-supplied).
struct PoolConfigObject {
  const engine::Template* Template = nullptr;
  int32_t PrewarmCount = 0;
};

class NetworkObjectPool;

/// The spawn handler of one pooled template.
class PooledTemplateInstanceHandler : public net::NetworkManager::SpawnHandler {
 public:
  PooledTemplateInstanceHandler(const engine::Template& tmpl, NetworkObjectPool& pool)
      : m_Template(&tmpl), m_Pool(&pool) {}

  /// The owner is not used.
  net::NetworkObject* Instantiate(net::ClientId owner, engine::Vec3 position, float rotation) override;
  void Destroy(net::NetworkObject* object) override;

 private:
  const engine::Template* m_Template;
  NetworkObjectPool* m_Pool;
};

class NetworkObjectPool : public engine::Component {
 public:
  NetworkObjectPool() = default;
  explicit NetworkObjectPool(std::vector<PoolConfigObject> rows) : PooledTemplatesList(std::move(rows)) {}

  /// The live pool of the running world, or null.
  static NetworkObjectPool* Singleton();

  /// The templates to pool and their prewarm counts, in order (scene-supplied).
  std::vector<PoolConfigObject> PooledTemplatesList;

  /// Registers every row of PooledTemplatesList, once.
  void InitializePool();
  /// An active instance at (0, 0, 0), without rotation; null (with an error) for an unknown template.
  net::NetworkObject* GetNetworkObject(const engine::Template& tmpl);
  /// An active instance at `position` with `rotation` (degrees about z).
  net::NetworkObject* GetNetworkObject(const engine::Template& tmpl, engine::Vec3 position, float rotation);
  /// Deactivates the instance and queues it for reuse.
  void ReturnNetworkObject(net::NetworkObject* object, const engine::Template& tmpl);
  /// Registers one more template at run time, with prewarming.
  void AddTemplate(const engine::Template& tmpl, int32_t prewarmCount);
  /// Withdraws every registered template's spawn handler; the queues stay.
  void ClearPool();

  // --- internal steps, public for the handler and for tests ---
  void RegisterTemplateInternal(const engine::Template& tmpl, int32_t prewarmCount);
  engine::GameObject* CreateInstance(const engine::Template& tmpl);
  net::NetworkObject* GetNetworkObjectInternal(const engine::Template& tmpl, engine::Vec3 position, float rotation);

  /// Idle instances of a template (0 for one that is not registered).
  size_t IdleCount(const engine::Template& tmpl) const;
  bool HasInitialized() const { return m_HasInitialized; }

  void Awake() override;
  void OnDestroy() override;

 private:
  std::set<const engine::Template*> templates;
  /// Idle instances by handle, so an instance destroyed behind the pool's back is skipped, not dangling.
  std::unordered_map<const engine::Template*, std::deque<engine::ObjectId>> pooledObjects;
  bool m_HasInitialized = false;
  /// The handlers this pool registered, so that a destroyed pool can withdraw them.
  std::unordered_map<const engine::Template*, std::shared_ptr<PooledTemplateInstanceHandler>> handlers_;
};

}  // namespace skiprock::game
