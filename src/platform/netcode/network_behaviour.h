#pragma once
// Base of the replicated components of a networked object (on its root or on its children).
//
// Replicated fields and remote calls are members, declared in order; that order is the wire order:
//
//   class Ball : public net::NetworkBehaviour {
//    public:
//     net::NetworkVariable<int32_t> hp{this, 5};
//     net::NetworkList<uint8_t> marks{this};
//     net::ClientRpc<engine::Vec3, engine::Vec2> OnHitClientRpc{this, 1706482460,
//         [this](engine::Vec3 pos, engine::Vec2 vel) { ... }};
//     void OnNetworkSpawn() override { ... }
//   };
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

class NetworkManager;
class NetworkObject;
class NetworkBehaviour;

/// One replicated field (a NetworkVariable or a NetworkList) as the layer sees it.
class NetworkField {
 public:
  virtual ~NetworkField() = default;
  NetworkField(const NetworkField&) = delete;
  NetworkField& operator=(const NetworkField&) = delete;

  /// The whole current state (a spawn carries it).
  virtual void WriteState(Writer& w) const = 0;
  /// Reads a whole state aside, leaving the current one alone; false when it does not decode.
  virtual bool ReadStagedState(Reader& r) = 0;
  /// Replaces the state by the staged one, without events.
  virtual void CommitStagedState() = 0;
  virtual bool IsList() const = 0;
  /// Position among the component's replicated fields (the wire order).
  uint8_t index() const { return index_; }

 protected:
  explicit NetworkField(NetworkBehaviour* owner);
  NetworkBehaviour* owner_;
  uint8_t index_ = 0;
};

class NetworkVariableBase : public NetworkField {
 public:
  bool IsList() const final { return false; }
  /// Replaces the value by the staged one (ReadStagedState), firing the change event when it
  /// differs (a client's copy).
  virtual void ApplyStaged() = 0;
  bool dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }

 protected:
  using NetworkField::NetworkField;
  /// Server side: the value changed; it is sent at the end of the frame.
  void MarkChanged();
  /// False (with a warning) when this peer may not write replicated values.
  bool MayWrite() const;
  bool dirty_ = false;
};

class NetworkListBase : public NetworkField {
 public:
  bool IsList() const final { return true; }
  /// Reads one change (or one run of value changes) and applies it, firing the change events.
  virtual bool ApplyChange(Reader& r) = 0;

 protected:
  using NetworkField::NetworkField;
  /// Server side: queues one encoded change, in order.
  void QueueChange(const Writer& change);
  bool MayWrite() const;
};

/// One remote call as the layer sees it.
class RpcBase {
 public:
  enum class Kind : uint8_t { Server, Client };
  enum class Outcome : uint8_t { Ran, BadArguments, Threw };

  virtual ~RpcBase() = default;
  RpcBase(const RpcBase&) = delete;
  RpcBase& operator=(const RpcBase&) = delete;

  uint32_t id() const { return id_; }
  Kind kind() const { return kind_; }
  /// Decodes the arguments (all of the bytes, no more) and runs the body; `error` gets the text of
  /// what the body threw.
  virtual Outcome Invoke(std::span<const uint8_t> args, std::string& error) = 0;

 protected:
  RpcBase(NetworkBehaviour* owner, uint32_t id, Kind kind);
  NetworkBehaviour* owner_;
  uint32_t id_;
  Kind kind_;
};

// What a call's send reads comes first, next to the component's own header: a frame's calls go
// to many components, each one cold in memory.
class NetworkBehaviour : public engine::Component {
 public:
  virtual void OnNetworkSpawn() {}
  virtual void OnNetworkDespawn() {}

  bool IsServer() const;
  bool IsClient() const;
  bool IsHost() const;
  bool IsOwner() const;
  bool IsSpawned() const;
  ClientId OwnerClientId() const;
  /// The NetworkObject on this object or its nearest ancestor, or null.
  NetworkObject* networkObject() const;
  /// The world's networking layer when it exists, else null.
  NetworkManager* networkManager() const { return manager_ != nullptr ? manager_ : FindManager(); }
  /// Position among the object's replicated components (valid once spawned).
  uint8_t behaviourIndex() const { return behaviourIndex_; }

  // --- used by the replicated fields and remote calls; not for game code ---
  const std::vector<NetworkField*>& fields() const { return fields_; }
  RpcBase* FindRpc(uint32_t id) const {
    for (const RpcEntry& e : rpcs_) {
      if (e.id == id) return e.rpc;
    }
    return nullptr;
  }

 protected:
  NetworkBehaviour() = default;
  ~NetworkBehaviour() override;

 private:
  friend class NetworkField;
  friend class NetworkVariableBase;
  friend class NetworkListBase;
  friend class RpcBase;
  friend class NetworkObject;
  friend class NetworkManager;
  uint8_t AddField(NetworkField* field);
  NetworkManager* FindManager() const;
  void AddRpc(RpcBase* rpc);

  /// The world's layer once it exists (it lives as long as the world, so it never goes stale).
  mutable NetworkManager* manager_ = nullptr;
  /// Set while the object is spawned; cleared by whichever of the two is destroyed first.
  NetworkObject* object_ = nullptr;
  /// The object's id while it is spawned, else kNoNetworkObject (NetworkObject::SetSpawned).
  NetworkObjectId spawnedId_ = kNoNetworkObject;
  uint8_t behaviourIndex_ = 0;
  std::vector<NetworkField*> fields_;
  /// Each call with its id beside it: a lookup reads this list alone, not every call object.
  struct RpcEntry {
    uint32_t id;
    RpcBase* rpc;
  };
  std::vector<RpcEntry> rpcs_;
};

}  // namespace skiprock::net
