#pragma once
// The state of one networking layer and the parts that work on it, one concept per file:
//
//   network_manager.cpp   the public face: roles, start and stop, the frame (receive, publish, send)
//   sessions.cpp          connections, the connect request, approval and refusal
//   replication.cpp       spawn, despawn, variable and list changes, both sides
//   call_routing.cpp      remote calls out and in, with their learned indexes
//   packets.cpp           packets out (cadence, splitting, compression) and in (framing, dispatch)
//
// The receive loop (packets.cpp and the decoders it calls) only decodes, checks and keeps the
// books; what runs game code is posted to `events` and published after the loop
// (NetworkManager::BeginFrame), in arrival order.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/world.h"
#include "platform/netcode/deferred_events.h"
#include "platform/netcode/host_loopback.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/outbox.h"
#include "platform/netcode/rate_limited_log.h"
#include "platform/netcode/session_table.h"
#include "platform/netcode/shared_stream.h"
#include "platform/netcode/spawned_objects.h"

namespace skiprock::net {

/// Runs a game callback; what it throws is logged, never carried into the frame.
template <class F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    engine::Log::Error("netcode: {} failed: {}", what, e.what());
  } catch (...) {
    engine::Log::Error("netcode: {} failed", what);
  }
}

struct NetworkManager::Impl {
  explicit Impl(NetworkManager& owner) : m(owner) {}
  NetworkManager& m;

  /// One answer of the approval callback, filled in whenever the game calls it; the layer takes
  /// it at the next point it looks (right after the callback returns, then at each frame).
  struct ApprovalBox {
    ClientId client = 0;
    uint64_t ticket = 0;
    bool answered = false;
    ApprovalResponse response;
  };

  // --- books ---
  SessionTable sessions;
  std::array<uint64_t, kRefusalReasons> refusals{};
  SpawnedObjects spawned;
  /// Copies whose despawn arrived and waits to be published (gone for what arrives after it).
  std::unordered_set<NetworkObjectId> despawnArrived;
  /// Copies whose spawn hooks wait to be published (a stop before then runs no despawn hooks).
  std::unordered_set<NetworkObjectId> spawnPending;
  /// Client copies the game destroyed itself; later messages about them are expected, not garbage.
  std::unordered_set<NetworkObjectId> forgotten;
  std::unordered_map<uint32_t, const engine::Template*> templates;
  std::unordered_map<uint32_t, std::shared_ptr<SpawnHandler>> handlers;
  const engine::Template* playerTemplate = nullptr;
  std::function<void(const ApprovalRequest&, ApprovalAnswer)> approval;
  std::vector<std::shared_ptr<ApprovalBox>> approvals;
  NetworkObjectId nextObjectId = 1;
  uint64_t nextTicket = 1;
  bool hostClientConnected = false;
  bool clientApproved = false;
  bool clientSynced = false;
  /// Inside BeginFrame: notifications are posted rather than run on the spot.
  bool inFrame = false;

  // --- held sessions (server) ---
  /// An approved client whose connection dropped: its objects stay, its seat waits.
  struct HeldSession {
    ResumeToken token{};
    float lostAt = 0.0f;
  };
  std::map<ClientId, HeldSession> held;
  JoinCheck joinCheck;
  uint64_t resumes = 0;
  uint64_t expiredHolds = 0;

  // --- the client's own connection ---
  /// What the server offered for taking the session up again (graceSeconds 0: nothing).
  ResumeToken clientToken{};
  float clientGraceSeconds = 0.0f;
  /// The game time the current connect attempt began.
  float attemptStartedAt = 0.0f;
  /// The session dropped and is being taken up again.
  bool reconnecting = false;
  bool attemptInFlight = false;
  float lostAt = 0.0f;
  float nextAttemptAt = 0.0f;
  int attempts = 0;
  std::string lastFailure;
  uint64_t failures = 0;

  // --- what goes out ---
  std::vector<NetworkObjectId> dirtyOrder;
  std::unordered_set<NetworkObjectId> dirty;
  std::unordered_set<NetworkObjectId> despawning;
  Outbox outbox;
  HostLoopback loopback;
  /// A host's own call being made (BeginCall), and the arguments of a server call of it.
  LocalCall localCall;
  std::vector<uint8_t> localArgs;
  float sinceSend = 0.0f;
  Outbox::Built built;
  Outbox::Built shared;
  /// A server's one stream for the clients in step with it, the connections that take this send's
  /// shared packet whole, and its piece.
  SharedStream sharedStream;
  std::vector<ConnectionId> sharedTakers;
  std::vector<uint8_t> sharedPiece;

  // --- what comes in ---
  DeferredEvents events;
  std::vector<TransportEvent> transportEvents;
  /// The items of the record being read (kept from one record to the next).
  std::vector<msg::Item> recordItems;
  RateLimitedLog limiter;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> unpacked;
  /// The frame's decompressed packets: the calls posted from them point into them until the next
  /// frame (see NewFrame).
  std::vector<std::vector<uint8_t>> plainPackets;
  /// Between frames: the waiting events and the packets they point into are forgotten.
  void NewFrame() {
    events.Reset();
    plainPackets.clear();
  }
  /// What the body of the call being run threw (written only then; kept so that a call that ran
  /// costs no string).
  std::string callError;

  float Now() const { return m.world_.time(); }
  bool Begin(Role role);
  /// Forgets every peer and everything queued for them (a start and a stop both begin afresh).
  void ClearSession();
  /// Stops the layer; `notify` reports the disconnects: at once when `notifyNow` (the game's own
  /// Shutdown), else after the receive loop when inside a frame (a refusal, a lost server).
  void TearDown(bool notify, bool notifyNow = false);
  void DespawnEverything();
  /// OnClientConnected / OnClientDisconnected now, or after the receive loop when inside a frame.
  void Notify(PendingEvent::Kind kind, ClientId client);
  /// Runs the game code of one event. A call, the usual event, is published here, inline.
  void Publish(PendingEvent& e) {
    if (e.kind == PendingEvent::Kind::Call) [[likely]] {
      // (See PublishOther on a destroyed object.)
      if (!e.object->gameObject().IsDestroyed()) PublishCalls(e);
      return;
    }
    PublishOther(e);
  }
  void PublishOther(PendingEvent& e);
  /// While one event is published, brings what the events a few places on will read into the
  /// cache: a frame's calls reach many objects, each cold in memory, which would otherwise be
  /// waited for one after the other. (An event not dropped is about an object that is still there.)
  void PrefetchAhead() const {
    constexpr size_t kObjectAhead = 4;
    constexpr size_t kGameObjectAhead = 2;
    constexpr size_t kCacheLine = 64;
    // The object's first two lines hold its call table, which the publish reads first.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(NetworkObject, calls_) + sizeof(NetworkObject::CallTable) <= 2 * kCacheLine,
                  "the prefetch below no longer reaches a NetworkObject's call table");
#pragma GCC diagnostic pop
    if (const PendingEvent* far = events.Ahead(kObjectAhead); far != nullptr && far->object != nullptr) {
      __builtin_prefetch(far->object);
      __builtin_prefetch(reinterpret_cast<const char*>(far->object) + kCacheLine);
      __builtin_prefetch(far->rpc);
    }
    // Its object was fetched two events ago: the game object it belongs to can be found now.
    if (const PendingEvent* near = events.Ahead(kGameObjectAhead); near != nullptr && near->object != nullptr)
      __builtin_prefetch(&near->object->gameObject());
  }

  // --- packets.cpp ---
  /// Counts a dropped message and warns about it (rate-limited: the line is formatted only when it
  /// will be written). `peer` is null for a host's own.
  template <class... Args>
  void Drop(Peer* peer, std::string_view what, fmt::format_string<Args...> why, Args&&... args) {
    if (!CountDrop(peer) || !limiter.Admit(RateLimitedLog::Kind::Dropped, Now())) return;
    limiter.WriteAdmitted(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning,
                          fmt::format("netcode: dropped {} from {}: {}", what, From(peer),
                                      fmt::format(why, std::forward<Args>(args)...)));
  }
  template <class... Args>
  void Drop(ClientId from, std::string_view what, fmt::format_string<Args...> why, Args&&... args) {
    Drop(Sender(from), what, why, std::forward<Args>(args)...);
  }
  std::string From(const Peer* peer) const;
  Peer* Sender(ClientId from);
  /// Counts a drop against the peer; false when it was cut off already (nothing more is said).
  bool CountDrop(Peer* peer);
  /// Marks a peer whose compressed stream cannot go on: it is cut off like one that sent garbage.
  void CutStream(Peer& peer);
  /// A peer past its malformed-message budget is refused (on a client: the layer stops).
  void CutOffIfFlagged(ClientId client);
  void SendNow(Peer& peer, const std::vector<uint8_t>& message);
  void SendPackets(Peer& peer, const Outbox::Built& messages);
  /// Sends one packet (compressed when the peer reads that); a peer whose stream breaks is cut.
  void Transmit(Peer& peer, std::span<const uint8_t> bytes, uint64_t count);
  /// The packet as the next piece of the peer's compressed stream, in `packed`.
  bool Pack(Peer& peer, std::span<const uint8_t> packet);
  /// Whether the peer gets the send's shared packet as it was built, in one compressed packet.
  bool TakesSharedWhole(const Peer& peer) const;
  /// Sends the shared packet to `sharedTakers`: the piece of the shared stream to those in step
  /// with it, the packet on their own streams to the others.
  void SendShared();
  void HandleSharedPiece(Peer& peer, std::span<const uint8_t> packet);
  /// Handles the packet a stream just unpacked into `unpacked`.
  void HandleUnpacked(Peer& peer);
  void FlushAll();
  void HandleTransportEvent(TransportEvent& e);
  void HandlePacket(Peer& peer, std::span<const uint8_t> packet);
  void HandleMessage(Peer& peer, uint8_t type, std::span<const uint8_t> body);
  void HandleRecords(Peer& peer, std::span<const uint8_t> body);
  /// A record about an object that is not here (or no longer).
  [[gnu::noinline]] void UnknownObject(Peer& peer, NetworkObjectId id);
  /// What a drop of an Update (at a client) or Calls message (at the server) is called.
  static const char* RecordsWhat(bool atServer) { return atServer ? "a server call" : "an update"; }
  /// A values or list item of a record.
  void HandleStateItem(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item);
  /// The component an item names, or null (the item is dropped).
  NetworkBehaviour* BehaviourOf(Peer& peer, NetworkObject& object, uint8_t index) {
    const std::vector<NetworkBehaviour*>& behaviours = object.behaviours_;
    if (index < behaviours.size() && behaviours[index] != nullptr) [[likely]]
      return behaviours[index];
    NoSuchBehaviour(peer, object, index);
    return nullptr;
  }
  [[gnu::noinline]] void NoSuchBehaviour(Peer& peer, const NetworkObject& object, uint8_t index);

  // --- sessions.cpp ---
  void Opened(ConnectionId connection);
  void HandleConnectRequest(Peer& peer, std::span<const uint8_t> body);
  void HandleApproved(Peer& peer, std::span<const uint8_t> body);
  void HandleRefused(std::span<const uint8_t> body);
  void HandleSyncDone(Peer& peer, std::span<const uint8_t> body);
  void Closed(ConnectionId connection, DisconnectReason reason);
  /// Runs the approval callback for `client` (0: the host's own client) and takes its answer.
  void AskApproval(ApprovalRequest request, uint64_t ticket);
  void TakeAnswers();
  void Answer(ClientId client, uint64_t ticket, ApprovalResponse response);
  void ApproveHostClient(ApprovalResponse response);
  void Refuse(Peer& peer, RefusalReason why, const std::string& reason);
  void CheckApprovalTimeouts();
  void SpawnPlayerFor(ClientId client);
  /// A fresh resume token for an approved peer (when the server holds seats).
  void IssueResumeToken(Peer& peer);
  /// The held session (or live approved one) a resume token names, or 0.
  ClientId SessionOfToken(const ResumeToken& token) const;
  /// Binds `peer`'s new connection to `client`'s session and sends it the whole state again.
  void Resume(Peer& peer, ClientId client);
  /// Held sessions past their grace: their objects go and the game hears of the disconnect.
  void ExpireHeldSessions();
  void ReleaseHeld(ClientId client);

  // --- the client's own connection (sessions.cpp) ---
  void SendConnectRequest(Peer& server);
  /// The connection to the server dropped: true when the session is being taken up again.
  bool BeginReconnect();
  void ScheduleAttempt();
  void StartAttempt();
  /// Connect and sync deadlines, and the reconnect attempts, checked once a frame.
  void CheckClientConnection();
  /// The client connection ends for `reason` (kept for LastFailure).
  void FailClient(const std::string& reason);

  // --- replication.cpp ---
  std::vector<PendingValues> TakeValues(NetworkObjectId only);
  std::vector<uint8_t> SpawnMessage(NetworkObject& object);
  void HandleSpawn(Peer& peer, std::span<const uint8_t> body);
  void HandleDespawn(Peer& peer, std::span<const uint8_t> body);
  void HandleValues(Peer& peer, NetworkObject& object, NetworkBehaviour& behaviour, std::span<const uint8_t> body);
  void HandleList(Peer& peer, NetworkObject& object, NetworkBehaviour& behaviour, std::span<const uint8_t> body);
  void PublishValue(PendingEvent& e);
  void PublishList(PendingEvent& e);
  void PublishDespawned(PendingEvent& e);
  void RunDespawnHooks(NetworkObject& object);
  void RemoveCopy(NetworkObject& object);
  void Forget(NetworkObject& object);
  /// The live copy addressed by a message, or null (a copy whose despawn arrived is gone).
  NetworkObject* Addressed(NetworkObjectId id) const {
    if (!despawnArrived.empty() && despawnArrived.contains(id)) return nullptr;
    return spawned.Find(id);
  }

  // --- call_routing.cpp ---
  void HandleCallIndex(Peer& peer, std::span<const uint8_t> body);
  /// The component and id of the call item before this one in a record, when that call was
  /// posted: a like call passed the same checks and joins its event at once.
  struct CallRun {
    int behaviour = -1;
    uint32_t callId = 0;
  };
  /// One call item of a record (`run`: what came before it in the record). Inline, in
  /// call_routing.h: a frame's contacts to its balls are a record of one call each.
  void HandleCall(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item, CallRun& run);
  /// A call item whose body is a CallItem (not on behaviour 0, or an index past the head's):
  /// false when it does not decode (it is dropped).
  [[gnu::noinline]] bool LongCallItem(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item,
                                      uint8_t& index, uint32_t& callId, std::span<const uint8_t>& args);
  /// A call item that names no call of the object: its component is missing, its index was never
  /// named, or no component has such a call.
  [[gnu::noinline]] void NoSuchCall(Peer& peer, NetworkObject& object, bool atServer, uint8_t behaviour, bool named,
                                    uint8_t index, uint32_t callId);
  static const char* CallWhat(bool atServer) { return atServer ? "a server call" : "a client broadcast"; }
  /// Checks a call that arrived (or a host's own): its call object, or null when it is refused.
  RpcBase* CheckCall(ClientId from, bool atServer, NetworkObject& object, uint8_t behaviour, uint32_t callId);
  /// Whether a call of `kind` (the kind of the component's call of that id; none: no such call) may
  /// run here when `from` sent it.
  bool CallAllowed(ClientId from, bool atServer, const NetworkObject& object, std::optional<RpcBase::Kind> kind,
                   uint32_t callId);
  /// Logs and counts a call that may not run: of an unknown id (or direction), or not the owner's.
  [[gnu::noinline]] void RefuseCall(ClientId from, bool atServer, bool unknown, uint32_t callId);
  /// The call a Call event names on its component, or null (the component went, and its calls
  /// with it).
  static RpcBase* FindCall(const PendingEvent& e);
  void RunCall(PendingEvent& e, RpcBase& rpc, std::span<const uint8_t> args);
  /// A call that did not run: its arguments did not decode, or its body threw.
  [[gnu::noinline]] void ReportCall(const PendingEvent& e, const RpcBase& rpc, RpcBase::Outcome outcome,
                                    const std::string& error);
  /// Runs the calls of a Call event in order, as long as nothing stopped them.
  void PublishCalls(PendingEvent& e);
  /// The calls of an event whose arguments are in the store: a run, or a host's own call.
  void PublishRun(PendingEvent& e, RpcBase& rpc);
  /// A host's own calls: posted, or (`now`, just before a despawn) run at once.
  void DeliverLocal(std::vector<LocalCall> calls, bool now);
};

}  // namespace skiprock::net
