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
class RpcBase;

struct PendingEvent {
  enum class Kind : uint8_t {
    Approve,       ///< ask the approval callback about `client` (`bytes`: its connection data)
    Connected,     ///< OnClientConnected(client)
    SpawnHook,     ///< OnNetworkSpawn of `object`'s behaviour `behaviour`
    Value,         ///< `bytes` is the new value of variable `field`
    List,          ///< `bytes` are changes of list `field`
    Call,          ///< run call `callId` `count` times; `bytes` holds each one's arguments, with their length
    Despawned,     ///< the server despawned this copy
    DespawnOwned,  ///< the owner of `object` left: the server despawns it
    Disconnected,  ///< OnClientDisconnected(client)
    Suspended,     ///< OnClientSuspended(client)
    Resumed,       ///< OnClientResumed(client)
  };
  // (Small fields first: an event is copied once when it is published.)
  Kind kind = Kind::Connected;
  uint8_t behaviour = 0;
  uint8_t field = 0;
  /// A call: at the server (a server call) or at a client (a broadcast).
  bool atServer = false;
  bool dropped = false;
  uint32_t callId = 0;
  /// A call: how many calls of `callId` from `client` to this object and component arrived in a row.
  uint32_t count = 1;
  /// Who sent it (drops are counted there), or who connected, left or asks.
  ClientId client = 0;
  NetworkObject* object = nullptr;
  // (One of the two, so that an event stays one cache line.)
  union {
    /// A call: the call object it names (found when it was checked; its component lives as long
    /// as the component's entry in its object is set).
    RpcBase* rpc = nullptr;
    /// An approval: the ticket its answer must carry.
    uint64_t ticket;
  };
  /// Its bytes (a value, list changes, call arguments) in the queue's store.
  size_t offset = 0;
  size_t length = 0;
  /// A call of one left where it arrived (PostArrivedCall): its arguments, `length` bytes there;
  /// null when its bytes are in the store.
  const uint8_t* argsInPacket = nullptr;
};
static_assert(sizeof(PendingEvent) <= 64);

class DeferredEvents {
 public:
  void Post(PendingEvent e) {
    joinable_ = kNoEvent;
    queue_.push_back(e);
  }
  /// The same, with its bytes kept until the next Reset.
  void Post(PendingEvent e, std::span<const uint8_t> bytes) {
    joinable_ = kNoEvent;
    e.offset = store_.size();
    e.length = bytes.size();
    store_.WriteBytes(bytes);
    queue_.push_back(e);
  }
  /// A remote call; a call that follows with the same sender, object, component and id joins it
  /// (JoinCall), so that a run of calls is checked and published as one event.
  void PostCall(ClientId from, bool atServer, NetworkObject* object, uint8_t behaviour, uint32_t callId, RpcBase* rpc,
                std::span<const uint8_t> args) {
    PendingEvent& e = queue_.emplace_back();
    NameCall(e, from, atServer, object, behaviour, callId, rpc);
    e.offset = store_.size();
    e.count = 0;
    AppendArgs(e, args);
    joinable_ = queue_.size() - 1;
  }
  /// The same for a call whose arguments lie in a packet that stays until the events are published
  /// (the receive loop's): they are not copied. A like call that joins it moves them to the store.
  void PostArrivedCall(ClientId from, bool atServer, NetworkObject* object, uint8_t behaviour, uint32_t callId,
                       RpcBase* rpc, std::span<const uint8_t> args) {
    PendingEvent& e = queue_.emplace_back();
    NameCall(e, from, atServer, object, behaviour, callId, rpc);
    e.argsInPacket = args.data();
    e.length = args.size();
    joinable_ = queue_.size() - 1;
  }
  /// Makes `e` a Call event of `callId` from `from` (its bytes are not touched).
  static void NameCall(PendingEvent& e, ClientId from, bool atServer, NetworkObject* object, uint8_t behaviour,
                       uint32_t callId, RpcBase* rpc) {
    e.kind = PendingEvent::Kind::Call;
    e.client = from;
    e.object = object;
    e.behaviour = behaviour;
    e.atServer = atServer;
    e.callId = callId;
    e.rpc = rpc;
  }
  /// Adds a call to the last event when that one is a call still waiting with the same sender,
  /// object, component and id; false when it is not.
  bool JoinCall(ClientId from, bool atServer, const NetworkObject* object, uint8_t behaviour, uint32_t callId,
                std::span<const uint8_t> args) {
    if (joinable_ == kNoEvent) return false;
    PendingEvent& last = queue_[joinable_];
    if (last.client != from || last.atServer != atServer || last.object != object || last.behaviour != behaviour ||
        last.callId != callId)
      return false;
    AppendArgs(last, args);
    return true;
  }
  /// Adds a call to the last event, which the caller knows to be a call like this one; false when
  /// it is not a call still waiting.
  bool JoinLastCall(std::span<const uint8_t> args) {
    if (joinable_ == kNoEvent) return false;
    AppendArgs(queue_[joinable_], args);
    return true;
  }
  /// The arguments of each call of a Call event, in order.
  class CallArgs {
   public:
    explicit CallArgs(std::span<const uint8_t> bytes) : reader_(bytes) {}
    /// False after the last one.
    bool Next(std::span<const uint8_t>& args) { return reader_.remaining() > 0 && reader_.ReadBlob(args); }
    /// Where the next one starts.
    size_t position() const { return reader_.position(); }

   private:
    Reader reader_;
  };
  /// An event's bytes in the store (not for a call left in its packet); valid until something
  /// else is posted with bytes.
  std::span<const uint8_t> BytesOf(const PendingEvent& e) const { return store_.bytes().subspan(e.offset, e.length); }
  /// The next event that was not dropped; false when none is left.
  bool Next(PendingEvent& out) {
    while (next_ < queue_.size()) {
      current_ = next_++;
      if (current_ == joinable_) joinable_ = kNoEvent;  // being published: nothing joins it now
      if (queue_[current_].dropped) continue;
      out = queue_[current_];
      return true;
    }
    return false;
  }
  /// The event `n` places after the one Next returned last, when there is one and it was not
  /// dropped (valid until something is posted).
  const PendingEvent* Ahead(size_t n) const {
    const size_t i = current_ + n;
    return i < queue_.size() && !queue_[i].dropped ? &queue_[i] : nullptr;
  }
  /// The object is gone: none of its waiting events runs, nor the rest of the one being published.
  void DropAbout(const NetworkObject* object) {
    for (size_t i = current_; i < queue_.size(); ++i) {
      if (queue_[i].object == object) queue_[i].dropped = true;
    }
    if (joinable_ != kNoEvent && queue_[joinable_].dropped) joinable_ = kNoEvent;
  }
  /// Whether the event Next returned last was dropped since, or the queue was cleared (compare
  /// `clears` with Clears() from before).
  bool CurrentDropped(uint64_t clears) const {
    return clears != clears_ || current_ >= queue_.size() || queue_[current_].dropped;
  }
  uint64_t Clears() const { return clears_; }
  /// Drops every waiting event (the bytes stay until Reset: a body that stopped the layer may
  /// still be reading its arguments).
  void Clear() {
    queue_.clear();
    joinable_ = kNoEvent;
    next_ = 0;
    current_ = 0;
    ++clears_;
  }
  /// Between frames, when nothing is being published: forgets the bytes too.
  void Reset() {
    Clear();
    store_.Clear();
  }
  bool Empty() const { return next_ == queue_.size(); }

 private:
  void AppendArgs(PendingEvent& e, std::span<const uint8_t> args) {
    if (e.argsInPacket != nullptr) {
      // A second call joins it: the run's arguments go to the store, each after its length.
      e.offset = store_.size();
      store_.WriteBlob(std::span<const uint8_t>(e.argsInPacket, e.length));
      e.argsInPacket = nullptr;
    }
    store_.WriteBlob(args);
    e.length = store_.size() - e.offset;
    ++e.count;
  }

  /// Published events stay in the vector until the next Clear (its memory is kept from frame to
  /// frame); `next_` is the first one still waiting.
  std::vector<PendingEvent> queue_;
  size_t next_ = 0;
  /// The event Next returned last.
  size_t current_ = 0;
  static constexpr size_t kNoEvent = ~size_t{0};
  /// The last event, when it is a call still waiting that a like call may join, else kNoEvent.
  size_t joinable_ = kNoEvent;
  uint64_t clears_ = 0;
  Writer store_;
};

}  // namespace skiprock::net
