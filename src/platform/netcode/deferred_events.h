#pragma once
// What the receive loop found, waiting to be handed to game code after the loop, in arrival order.
//
// The loop itself only decodes, checks and keeps its books (the peers, the registry of copies);
// everything that runs game code (spawn hooks, value and list events, call bodies, connects,
// disconnects, the approval callback) is posted here and published once the loop is done. When
// game code despawns or destroys an object, its events still waiting are dropped; when it stops
// the layer, every event still waiting is dropped.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

class NetworkObject;

struct PendingEvent {
  enum class Kind : uint8_t {
    Approve,       ///< ask the approval callback about `client` (`bytes`: its connection data)
    Connected,     ///< OnClientConnected(client)
    SpawnHook,     ///< OnNetworkSpawn of `object`'s behaviour `behaviour`
    Value,         ///< `bytes` is the new value of variable `field`
    List,          ///< `bytes` are changes of list `field`
    Call,          ///< run call `callId` with arguments `bytes`
    Despawned,     ///< the server despawned this copy
    DespawnOwned,  ///< the owner of `object` left: the server despawns it
    Disconnected,  ///< OnClientDisconnected(client)
  };
  Kind kind = Kind::Connected;
  /// Who sent it (drops are counted there), or who connected, left or asks.
  ClientId client = 0;
  NetworkObject* object = nullptr;
  uint8_t behaviour = 0;
  uint8_t field = 0;
  /// A call: at the server (a server call) or at a client (a broadcast).
  bool atServer = false;
  uint32_t callId = 0;
  uint64_t ticket = 0;
  /// Its bytes (a value, list changes, call arguments) in the queue's store.
  size_t offset = 0;
  size_t length = 0;
  bool dropped = false;
};

class DeferredEvents {
 public:
  void Post(PendingEvent e) { queue_.push_back(e); }
  /// The same, with its bytes kept until the next Reset.
  void Post(PendingEvent e, std::span<const uint8_t> bytes) {
    e.offset = store_.size();
    e.length = bytes.size();
    store_.WriteBytes(bytes);
    queue_.push_back(e);
  }
  /// An event's bytes; valid until something else is posted with bytes.
  std::span<const uint8_t> BytesOf(const PendingEvent& e) const {
    return store_.bytes().subspan(e.offset, e.length);
  }
  /// The next event that was not dropped; false when none is left.
  bool Next(PendingEvent& out) {
    while (next_ < queue_.size()) {
      out = queue_[next_++];
      if (!out.dropped) return true;
    }
    return false;
  }
  /// The object is gone: none of its waiting events runs.
  void DropAbout(const NetworkObject* object) {
    for (size_t i = next_; i < queue_.size(); ++i) {
      if (queue_[i].object == object) queue_[i].dropped = true;
    }
  }
  /// Drops every waiting event (the bytes stay until Reset: a body that stopped the layer may
  /// still be reading its arguments).
  void Clear() {
    queue_.clear();
    next_ = 0;
  }
  /// Between frames, when nothing is being published: forgets the bytes too.
  void Reset() {
    Clear();
    store_.Clear();
  }
  bool Empty() const { return next_ == queue_.size(); }

 private:
  /// Published events stay in the vector until the next Clear (its memory is kept from frame to
  /// frame); `next_` is the first one still waiting.
  std::vector<PendingEvent> queue_;
  size_t next_ = 0;
  Writer store_;
};

}  // namespace skiprock::net
