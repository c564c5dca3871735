#pragma once
// Marks the root of a networked object (an object built from a registered template).
//
// On the server, Spawn() makes the object exist on every client: values set before it travel with
// the spawn. Despawn() removes it everywhere; destroying a spawned object (World::Destroy) despawns
// it too. On clients the layer makes and removes the copies itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/engine/component.h"
#include "platform/netcode/types.h"

namespace skiprock::net {

class NetworkBehaviour;
class NetworkManager;
class RpcBase;

// Its call table first, next to the component's own header (which names the game object it
// belongs to): as a call arrives and as it runs, those are what is read of the object.
class NetworkObject : public engine::Component {
 public:
  NetworkObject() = default;
  ~NetworkObject() override;

  NetworkObjectId Id() const { return id_; }
  ClientId OwnerClientId() const { return owner_; }
  /// The local client owns it (on a server and a host: a server-owned object, or the host's own).
  bool IsOwner() const;
  bool IsSpawned() const { return spawned_; }
  bool IsPlayerObject() const { return isPlayer_; }

  /// Server only: spawns it as a server-owned object.
  void Spawn();
  /// Server only: spawns it owned by `client` (an approved client, or 0).
  void SpawnWithOwnership(ClientId client);
  /// Server only: despawns it everywhere and, when `destroy`, destroys it here.
  void Despawn(bool destroy = true);

  /// The replicated components of the object: the root's, then each child's (depth first),
  /// each object's in component order. Fixed at spawn.
  const std::vector<NetworkBehaviour*>& behaviours() const { return behaviours_; }
  /// The world's networking layer (made on first use).
  NetworkManager& networkManager() const;

  void OnDestroy() override;

 private:
  friend class NetworkManager;
  friend class NetworkBehaviour;
  void CollectBehaviours();
  void DetachBehaviours();
  /// Marks it spawned (its id set before) or not; its components keep the id for the send of a
  /// call, which then reads the component alone (a frame's calls go to many objects).
  void SetSpawned(bool spawned);

  /// One remote call of one of its replicated components.
  struct CallEntry {
    uint32_t id;
    uint8_t behaviour;
    /// RpcBase::Kind, kept here so that checking a call that arrived reads this table alone.
    uint8_t kind;
    RpcBase* rpc;
  };
  /// The calls of every component in `behaviours_`, in their order. The first few are kept inside
  /// the object: most objects declare one or two calls, and a match's calls go to many objects,
  /// each cold in memory, so a call is checked (as it arrives, and again as it runs) without a
  /// cache line of its own.
  class CallTable {
   public:
    const CallEntry* Find(uint8_t behaviour, uint32_t id) const {
      for (size_t i = 0; i < inlineCount_; ++i) {
        if (inline_[i].id == id && inline_[i].behaviour == behaviour) return &inline_[i];
      }
      for (const CallEntry& e : more_) {
        if (e.id == id && e.behaviour == behaviour) return &e;
      }
      return nullptr;
    }
    void Add(const CallEntry& e) {
      if (inlineCount_ < kInline) {
        inline_[inlineCount_++] = e;
      } else {
        more_.push_back(e);
      }
    }
    void Clear() {
      inlineCount_ = 0;
      more_.clear();
    }
    /// Takes out the calls of component `behaviour` (it went).
    void RemoveBehaviour(uint8_t behaviour) {
      std::vector<CallEntry> all(inline_.begin(), inline_.begin() + inlineCount_);
      all.insert(all.end(), more_.begin(), more_.end());
      Clear();
      for (const CallEntry& e : all) {
        if (e.behaviour != behaviour) Add(e);
      }
    }

   private:
    static constexpr size_t kInline = 2;
    uint8_t inlineCount_ = 0;
    std::array<CallEntry, kInline> inline_{};
    std::vector<CallEntry> more_;
  };
  /// The call `id` of component `behaviour`, or null.
  const CallEntry* FindCall(uint8_t behaviour, uint32_t id) const { return calls_.Find(behaviour, id); }

  CallTable calls_;
  NetworkObjectId id_ = kNoNetworkObject;
  ClientId owner_ = kServerClientId;
  uint32_t templateId_ = 0;
  bool spawned_ = false;
  bool isPlayer_ = false;
  std::vector<NetworkBehaviour*> behaviours_;
};

}  // namespace skiprock::net
