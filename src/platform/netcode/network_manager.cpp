#include "platform/netcode/network_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/call_indexes.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/outbox.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/range_coder.h"
#include "platform/netcode/rate_limited_log.h"

namespace skiprock::net {

using protocol::MessageType;

namespace {

constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";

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

}  // namespace

// ---------------------------------------------------------------- state

struct NetworkManager::Impl {
  explicit Impl(NetworkManager& owner) : m(owner) {}
  NetworkManager& m;

  enum class PeerState { AwaitingRequest, AwaitingAnswer, Approved, Closing };

  /// One connection: on a server each remote client, on a client its server.
  struct Peer {
    ConnectionId connection = 0;
    ClientId clientId = 0;
    PeerState state = PeerState::AwaitingRequest;
    float connectedAt = 0.0f;
    uint64_t approvalTicket = 0;
    /// The first entry of the outbox's log meant for this connection (it was approved then).
    size_t from = 0;
    /// Call indexes this connection has been told.
    CallIndexSet learned;
    /// What the indexes it sends name.
    CallIndexBook received;
    /// The peer reads compressed packets.
    bool compress = false;
    Counters counters;
  };

  /// A call a host makes to itself; delivered through the receive path at the next frame.
  struct LocalMessage {
    bool toServer = false;
    NetworkObjectId object = 0;
    uint8_t behaviour = 0;
    uint32_t callId = 0;
    std::vector<uint8_t> args;
  };

  std::map<ClientId, Peer> peers;  // on a client: one entry, kServerClientId
  std::unordered_map<ConnectionId, ClientId> byConnection;
  std::map<NetworkObjectId, NetworkObject*> spawned;
  std::unordered_map<uint32_t, const engine::Template*> templates;
  std::unordered_map<uint32_t, std::shared_ptr<SpawnHandler>> handlers;
  const engine::Template* playerTemplate = nullptr;
  std::function<void(const ApprovalRequest&, ApprovalAnswer)> approval;

  std::vector<NetworkObjectId> dirtyOrder;
  std::unordered_set<NetworkObjectId> dirty;
  std::vector<LocalMessage> localInbox;
  /// Client copies the game destroyed itself; later messages about them are expected, not garbage.
  std::unordered_set<NetworkObjectId> forgotten;

  NetworkObjectId nextObjectId = 1;
  ClientId nextClientId = 1;
  uint64_t nextTicket = 1;
  /// Bumped by every start and stop, so that code running inside a callback can tell the layer
  /// was stopped (or restarted) under it.
  uint64_t epoch = 0;
  bool hostClientConnected = false;
  bool clientApproved = false;
  bool clientSynced = false;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  Counters closedTotals;
  RateLimitedLog limiter;
  std::vector<TransportEvent> events;
  std::unordered_set<NetworkObjectId> despawning;
  /// What is to be sent at the next send, in order.
  Outbox outbox;
  /// Game time since the last send.
  float sinceSend = 0.0f;
  Outbox::Built built;
  Outbox::Built shared;
  RangeCoder coder;
  std::vector<uint8_t> packed;
  std::vector<uint8_t> unpacked;

  // --- helpers, defined below ---
  float Now() const { return m.world_.time(); }
  void Drop(Peer* peer, std::string_view what, std::string_view why);
  /// Compresses a packet into `packed`; false when that would not make it smaller.
  bool Pack(std::span<const uint8_t> packet);
  /// Puts one framed message on the wire at once (a connect request, a refusal).
  void SendNow(Peer& peer, const std::vector<uint8_t>& message);
  void SendPackets(Peer& peer, const Outbox::Built& messages);
  void FlushAll();
  /// The changed variables of every dirty object (or of `only`), their dirty marks cleared.
  std::vector<PendingValues> TakeValues(NetworkObjectId only);
  std::vector<uint8_t> SpawnMessage(NetworkObject& object);
  Peer* PeerOf(ConnectionId connection);
  void RemovePeer(ClientId id);

  bool Begin(Role role);
  /// Forgets every peer and everything queued for them (a start and a stop both begin afresh).
  void ClearSession() {
    peers.clear();
    byConnection.clear();
    dirty.clear();
    dirtyOrder.clear();
    localInbox.clear();
    forgotten.clear();
    outbox.Reset();
    sinceSend = 0.0f;
    hostClientConnected = false;
    clientApproved = false;
    clientSynced = false;
  }
  void TearDown(bool notify);
  void DespawnEverything();
  void DeliverLocal(NetworkObjectId onlyObject, bool toClientOnly);

  void HandleEvent(TransportEvent& e);
  void HandlePacket(Peer& peer, std::span<const uint8_t> packet);
  /// `peer` is null for a host's message to itself; `atServer` tells which half receives it.
  void HandleMessage(Peer* peer, ClientId sender, bool atServer, uint8_t type, std::span<const uint8_t> body);
  void HandleConnectRequest(Peer* peer, ClientId sender, std::span<const uint8_t> body);
  void Answer(ClientId client, uint64_t ticket, ApprovalResponse response);
  void Refuse(Peer& peer, const std::string& reason);
  void ApproveHostClient(ApprovalResponse response, uint64_t epochAtRequest);
  void SpawnPlayerFor(ClientId client);
  void HandleApproved(Peer* peer, std::span<const uint8_t> body);
  void HandleRefused(Peer* peer, std::span<const uint8_t> body);
  void HandleSpawn(Peer* peer, std::span<const uint8_t> body);
  void HandleDespawn(Peer* peer, std::span<const uint8_t> body);
  void HandleCallIndex(Peer* peer, std::span<const uint8_t> body);
  /// An Update (at a client) or a Calls (at the server): each item in turn.
  void HandleObjectItems(Peer* peer, ClientId sender, bool atServer, std::span<const uint8_t> body);
  void HandleRecord(Peer* peer, ClientId sender, bool atServer, NetworkObjectId object, std::span<const uint8_t> items);
  /// False when the rest of the object's items must not run (the object or the layer went).
  bool HandleValues(Peer* peer, NetworkObject& object, NetworkBehaviour& behaviour, std::span<const uint8_t> body);
  bool HandleList(Peer* peer, NetworkObject& object, NetworkBehaviour& behaviour, std::span<const uint8_t> body);
  void HandleCall(Peer* peer, ClientId sender, bool atServer, NetworkObject& object, NetworkBehaviour& behaviour,
                  uint32_t callId, std::span<const uint8_t> args);
  void RunRpc(Peer* peer, RpcBase& rpc, std::span<const uint8_t> args, const char* what);
  void CheckApprovalTimeouts();

  void RemoveCopy(NetworkObject& object);
  void RunDespawnHooks(NetworkObject& object);
  void Forget(NetworkObject& object);
};

// ---------------------------------------------------------------- lifetime

NetworkManager& NetworkManager::Of(engine::World& world) { return world.Service<NetworkManager>(); }

NetworkManager* NetworkManager::Find(const engine::World& world) { return world.FindService<NetworkManager>(); }

NetworkManager::NetworkManager(engine::World& world) : world_(world), impl_(std::make_unique<Impl>(*this)) {
  world_.AddSystem(this);
}

NetworkManager::~NetworkManager() {
  *impl_->alive = false;
  world_.RemoveSystem(this);
  // The objects may already be gone: close the connections quietly, without callbacks.
  if (transport_) transport_->Shutdown();
}

const char* NetworkManager::Settings::Validate() const {
  if (!(approvalTimeoutSeconds > 0.0f) || !std::isfinite(approvalTimeoutSeconds))
    return "approvalTimeoutSeconds must be a positive number";
  if (!(clientTimeoutSeconds >= 0.5f && clientTimeoutSeconds <= 60.0f)) return "clientTimeoutSeconds must be in [0.5, 60]";
  if (connectionData.size() > protocol::kMaxConnectionDataBytes) return "connectionData is larger than 4 KiB";
  if (connectAddress.empty()) return "connectAddress is empty";
  if (!(serverSendRate >= 0.0f && serverSendRate <= 1000.0f)) return "serverSendRate must be in [0, 1000]";
  if (!(clientSendRate >= 0.0f && clientSendRate <= 1000.0f)) return "clientSendRate must be in [0, 1000]";
  return "";
}

void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
  if (IsListening()) Shutdown();
  transport_ = std::move(transport);
}

bool NetworkManager::IsConnectedClient() const {
  if (role_ == Role::Host) return impl_->hostClientConnected;
  return role_ == Role::Client && impl_->clientApproved;
}

std::vector<ClientId> NetworkManager::ConnectedClientIds() const {
  std::vector<ClientId> ids;
  if (IsServer()) {
    if (role_ == Role::Host && impl_->hostClientConnected) ids.push_back(kServerClientId);
    for (const auto& [id, peer] : impl_->peers) {
      if (peer.state == Impl::PeerState::Approved) ids.push_back(id);
    }
  } else if (role_ == Role::Client && impl_->clientApproved) {
    ids.push_back(localClientId_);
  }
  return ids;
}

uint16_t NetworkManager::ListeningPort() const { return IsServer() && transport_ ? transport_->LocalPort() : 0; }

void NetworkManager::SetConnectionApprovalCallback(
    std::function<void(const ApprovalRequest&, ApprovalAnswer)> callback) {
  impl_->approval = std::move(callback);
}

// ---------------------------------------------------------------- templates

void NetworkManager::RegisterTemplate(const engine::Template& tmpl) {
  const uint32_t id = tmpl.Id();
  auto [it, inserted] = impl_->templates.emplace(id, &tmpl);
  if (!inserted && it->second != &tmpl) {
    if (it->second->name != tmpl.name) {
      engine::Log::Error("netcode: templates \"{}\" and \"{}\" share the id {}", it->second->name, tmpl.name, id);
      return;
    }
    it->second = &tmpl;
  }
}

bool NetworkManager::IsRegistered(const engine::Template& tmpl) const {
  auto it = impl_->templates.find(tmpl.Id());
  return it != impl_->templates.end() && it->second == &tmpl;
}

void NetworkManager::SetPlayerTemplate(const engine::Template& tmpl) {
  RegisterTemplate(tmpl);
  impl_->playerTemplate = &tmpl;
}

void NetworkManager::AddSpawnHandler(const engine::Template& tmpl, std::shared_ptr<SpawnHandler> handler) {
  if (!handler) return;
  impl_->handlers[tmpl.Id()] = std::move(handler);
}

void NetworkManager::RemoveSpawnHandler(const engine::Template& tmpl) { impl_->handlers.erase(tmpl.Id()); }

bool NetworkManager::HasSpawnHandler(const engine::Template& tmpl) const { return impl_->handlers.contains(tmpl.Id()); }

NetworkObject* NetworkManager::FindSpawned(NetworkObjectId id) const {
  auto it = impl_->spawned.find(id);
  return it == impl_->spawned.end() ? nullptr : it->second;
}

size_t NetworkManager::SpawnedCount() const { return impl_->spawned.size(); }

// ---------------------------------------------------------------- counters

NetworkManager::Counters NetworkManager::CountersFor(ClientId client) const {
  auto it = impl_->peers.find(client);
  return it == impl_->peers.end() ? Counters{} : it->second.counters;
}

ConnectionId NetworkManager::ConnectionOf(ClientId client) const {
  auto it = impl_->peers.find(client);
  return it == impl_->peers.end() ? 0 : it->second.connection;
}

NetworkManager::Counters NetworkManager::Totals() const {
  Counters total = impl_->closedTotals;
  for (const auto& [id, peer] : impl_->peers) {
    total.bytesIn += peer.counters.bytesIn;
    total.bytesOut += peer.counters.bytesOut;
    total.messagesIn += peer.counters.messagesIn;
    total.messagesOut += peer.counters.messagesOut;
    total.dropped += peer.counters.dropped;
  }
  return total;
}

// ---------------------------------------------------------------- start and stop

bool NetworkManager::Impl::Begin(Role role) {
  if (m.IsListening()) {
    engine::Log::Warn("netcode: already running; shut down first");
    return false;
  }
  if (!m.transport_) {
    engine::Log::Error("netcode: no transport set");
    return false;
  }
  if (const char* problem = m.settings_.Validate(); *problem != '\0') {
    engine::Log::Error("netcode: bad settings: {}", problem);
    return false;
  }
  ++epoch;
  ClearSession();
  m.localClientId_ = kServerClientId;
  m.transport_->SetTimeout(m.settings_.clientTimeoutSeconds);
  m.role_ = role;
  return true;
}

bool NetworkManager::BeginListening(Role role) {
  if (!impl_->Begin(role)) return false;
  if (!transport_->Listen(settings_.port)) {
    engine::Log::Error("netcode: cannot listen on port {}", settings_.port);
    role_ = Role::None;
    return false;
  }
  engine::Log::Info("netcode: {} listening on port {}", role == Role::Host ? "host" : "server", transport_->LocalPort());
  return true;
}

bool NetworkManager::StartServer() { return BeginListening(Role::Server); }

bool NetworkManager::StartHost() {
  if (!BeginListening(Role::Host)) return false;
  const uint64_t epochAtRequest = impl_->epoch;
  if (impl_->approval) {
    ApprovalRequest request{settings_.connectionData, kServerClientId};
    std::weak_ptr<bool> alive = impl_->alive;
    Impl* impl = impl_.get();
    ApprovalAnswer answer = [alive, impl, epochAtRequest](ApprovalResponse response) {
      if (auto a = alive.lock(); a && *a) impl->ApproveHostClient(std::move(response), epochAtRequest);
    };
    bool threw = false;
    Guarded("the connection approval callback", [&] {
      try {
        impl_->approval(request, answer);
      } catch (...) {
        threw = true;
        throw;
      }
    });
    if (threw) impl_->ApproveHostClient({false, false, "approval failed"}, epochAtRequest);
  } else {
    impl_->ApproveHostClient({true, impl_->playerTemplate != nullptr, ""}, epochAtRequest);
  }
  return IsListening();
}

void NetworkManager::Impl::ApproveHostClient(ApprovalResponse response, uint64_t epochAtRequest) {
  if (epoch != epochAtRequest || m.role_ != Role::Host || hostClientConnected) return;
  if (!response.approved) {
    engine::Log::Warn("netcode: the host's own client was refused: {}", response.reason);
    TearDown(false);
    Guarded("a disconnect handler", [&] { m.OnClientDisconnected.Invoke(kServerClientId); });
    return;
  }
  hostClientConnected = true;
  if (response.createPlayerObject) SpawnPlayerFor(kServerClientId);
  if (epoch != epochAtRequest) return;
  Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(kServerClientId); });
}

bool NetworkManager::StartClient() {
  if (!impl_->Begin(Role::Client)) return false;
  if (!transport_->Connect(settings_.connectAddress, settings_.connectPort)) {
    engine::Log::Error("netcode: cannot connect to {}:{}", settings_.connectAddress, settings_.connectPort);
    role_ = Role::None;
    return false;
  }
  engine::Log::Info("netcode: connecting to {}:{}", settings_.connectAddress, settings_.connectPort);
  return true;
}

void NetworkManager::Shutdown() {
  if (!IsListening()) return;
  impl_->FlushAll();
  impl_->TearDown(true);
}

void NetworkManager::Impl::TearDown(bool notify) {
  std::vector<ClientId> leaving;
  if (m.role_ == Role::Client) {
    leaving.push_back(m.localClientId_);
  } else {
    leaving = m.ConnectedClientIds();
  }
  ++epoch;
  if (m.transport_) m.transport_->Shutdown();
  DespawnEverything();
  for (auto& [id, peer] : peers) {
    closedTotals.bytesIn += peer.counters.bytesIn;
    closedTotals.bytesOut += peer.counters.bytesOut;
    closedTotals.messagesIn += peer.counters.messagesIn;
    closedTotals.messagesOut += peer.counters.messagesOut;
    closedTotals.dropped += peer.counters.dropped;
  }
  ClearSession();
  m.role_ = Role::None;
  engine::Log::Info("netcode: stopped");
  if (!notify) return;
  for (ClientId id : leaving) Guarded("a disconnect handler", [&] { m.OnClientDisconnected.Invoke(id); });
}

void NetworkManager::Impl::DespawnEverything() {
  const bool server = m.IsServer();
  std::vector<NetworkObject*> objects;
  for (auto& [id, object] : spawned) objects.push_back(object);
  spawned.clear();
  for (NetworkObject* object : objects) {
    RunDespawnHooks(*object);
    object->spawned_ = false;
    if (server) {
      m.world_.Destroy(&object->gameObject());
    } else {
      RemoveCopy(*object);
    }
  }
}

// ---------------------------------------------------------------- frame

void NetworkManager::BeginFrame(float /*dt*/) {
  if (!IsListening() || !transport_) return;
  Impl& impl = *impl_;
  const uint64_t epoch = impl.epoch;
  std::vector<TransportEvent> events;
  events.swap(impl.events);
  events.clear();
  transport_->Poll(impl.Now(), events);
  for (TransportEvent& e : events) {
    impl.HandleEvent(e);
    if (impl.epoch != epoch) break;
  }
  events.clear();
  if (impl.events.empty()) impl.events.swap(events);  // keep the buffer for the next frame
  if (impl.epoch != epoch) return;
  impl.DeliverLocal(kNoNetworkObject, false);
  if (impl.epoch != epoch) return;
  if (IsServer()) impl.CheckApprovalTimeouts();
}

void NetworkManager::EndFrame(float dt) {
  if (!IsListening() || !transport_) return;
  const float rate = IsServer() ? settings_.serverSendRate : settings_.clientSendRate;
  if (rate > 0.0f) {
    // A little slack, so that a 60 Hz frame clock meets a 30 Hz cadence every second frame.
    const float interval = 1.0f / rate;
    impl_->sinceSend += dt;
    if (impl_->sinceSend + 1e-4f < interval) return;
  }
  impl_->FlushAll();
}

void NetworkManager::OnObjectDestroying(engine::GameObject& root) {
  if (!IsListening()) return;
  std::vector<engine::GameObject*> stack{&root};
  while (!stack.empty()) {
    engine::GameObject* o = stack.back();
    stack.pop_back();
    for (const auto& c : o->components()) {
      auto* object = dynamic_cast<NetworkObject*>(c.get());
      if (object == nullptr || !object->spawned_) continue;
      if (IsServer()) {
        DespawnObject(*object, false);
      } else {
        impl_->Forget(*object);
      }
    }
    for (engine::GameObject* child : o->children()) stack.push_back(child);
  }
}

void NetworkManager::Impl::CheckApprovalTimeouts() {
  const float now = Now();
  for (auto& [id, peer] : peers) {
    if (peer.state != PeerState::AwaitingRequest && peer.state != PeerState::AwaitingAnswer) continue;
    if (now - peer.connectedAt <= m.settings_.approvalTimeoutSeconds) continue;
    engine::Log::Warn("netcode: client {} did not complete its approval within {} s", id,
                      m.settings_.approvalTimeoutSeconds);
    Refuse(peer, "approval timed out");
  }
}

// ---------------------------------------------------------------- sending

void NetworkManager::Impl::Drop(Peer* peer, std::string_view what, std::string_view why) {
  if (peer != nullptr) ++peer->counters.dropped;
  std::string from;
  if (peer == nullptr) {
    from = "this host";
  } else if (m.IsServer()) {
    from = fmt::format("client {}", peer->clientId);
  } else {
    from = "the server";
  }
  limiter.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning, Now(),
                fmt::format("netcode: dropped {} from {}: {}", what, from, why));
}

void NetworkManager::Impl::SendNow(Peer& peer, const std::vector<uint8_t>& message) {
  if (m.transport_ && m.transport_->Send(peer.connection, message)) {
    peer.counters.bytesOut += message.size();
    ++peer.counters.messagesOut;
  }
  if (m.transport_) m.transport_->Flush();
}

void NetworkManager::Impl::SendPackets(Peer& peer, const Outbox::Built& messages) {
  // The indexes this connection has not been told yet go first.
  Writer packet(messages.bytes.size() + 16);
  uint64_t count = 0;
  const CallIndexSet untold = messages.indexes & ~peer.learned;
  for (size_t i = 0; i < protocol::kCallIndexes && untold.any(); ++i) {
    if (!untold.test(i)) continue;
    msg::Append(packet, msg::CallIndex{static_cast<uint8_t>(i), outbox.CallIdAt(static_cast<uint8_t>(i))});
    ++count;
  }
  peer.learned |= untold;
  auto send = [&] {
    if (packet.size() == 0) return;
    std::span<const uint8_t> bytes = packet.bytes();
    if (peer.compress && m.settings_.compress && Pack(bytes)) bytes = packed;
    if (m.transport_ && m.transport_->Send(peer.connection, bytes)) {
      peer.counters.bytesOut += bytes.size();
      peer.counters.messagesOut += count;
    } else if (peer.state != PeerState::Closing) {
      peer.counters.dropped += count;
      limiter.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning, Now(),
                    fmt::format("netcode: could not send {} messages to client {}", count, peer.clientId));
    }
    packet.Clear();
    count = 0;
  };
  size_t start = 0;
  for (size_t end : messages.ends) {
    if (packet.size() > 0 && packet.size() + (end - start) > protocol::kMaxPacketBytes) send();
    packet.WriteBytes(std::span(messages.bytes).subspan(start, end - start));
    ++count;
    start = end;
  }
  send();
}

bool NetworkManager::Impl::Pack(std::span<const uint8_t> packet) {
  const std::span<const uint8_t> buffers[] = {packet};
  std::vector<uint8_t> coded;
  if (!coder.Compress(buffers, coded)) return false;
  Writer out(coded.size() + 6);
  out.WriteU8(protocol::kCompressedPacket);
  out.WriteVarU32(static_cast<uint32_t>(packet.size()));
  out.WriteBytes(coded);
  if (out.size() >= packet.size()) return false;
  packed = out.TakeBytes();
  return true;
}

void NetworkManager::Impl::FlushAll() {
  sinceSend = 0.0f;
  if (m.IsServer()) {
    const std::vector<PendingValues> values = TakeValues(kNoNetworkObject);
    if (outbox.Empty() && values.empty()) return;
    bool sharedBuilt = false;
    for (auto& [id, peer] : peers) {
      if (peer.state != PeerState::Approved) continue;
      // Connections that were approved before this interval all get the same bytes.
      if (peer.from == 0 && !outbox.HasPrivate()) {
        if (!sharedBuilt) outbox.Build(0, id, MessageType::Update, values, shared);
        sharedBuilt = true;
        SendPackets(peer, shared);
      } else {
        outbox.Build(peer.from, id, MessageType::Update, values, built);
        SendPackets(peer, built);
      }
      peer.from = 0;
    }
  } else if (auto it = peers.find(kServerClientId); it != peers.end() && clientApproved && !outbox.Empty()) {
    outbox.Build(0, kServerClientId, MessageType::Calls, {}, built);
    SendPackets(it->second, built);
  }
  outbox.ClearLog();
  if (m.transport_) m.transport_->Flush();
}

std::vector<PendingValues> NetworkManager::Impl::TakeValues(NetworkObjectId only) {
  std::vector<NetworkObjectId> ids;
  if (only != kNoNetworkObject) {
    if (!dirty.contains(only)) return {};
    ids.push_back(only);
    dirty.erase(only);
  } else {
    for (NetworkObjectId id : dirtyOrder) {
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
    if (NetworkBehaviour* behaviour = object.behaviours_[i]) {
      for (NetworkField* field : behaviour->fields()) field->WriteState(states[i]);
    }
    spawn.states.push_back(states[i].bytes());
  }
  return msg::Encode(std::move(spawn));
}

void NetworkManager::MarkDirty(NetworkObject& object) {
  if (!IsServer() || !object.spawned_) return;
  if (impl_->dirty.insert(object.id_).second) impl_->dirtyOrder.push_back(object.id_);
}

void NetworkManager::QueueListChange(NetworkBehaviour& behaviour, uint8_t fieldIndex, std::span<const uint8_t> change) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  impl_->outbox.AddListChange(object->id_, behaviour.behaviourIndex_, fieldIndex, change);
}

namespace {
/// Room for an object message's header and a call item's own bytes around the arguments.
constexpr size_t kCallOverhead = 32;
}  // namespace

void NetworkManager::SendServerRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (object == nullptr || !object->spawned_) return;
  if (args.size() + kCallOverhead > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: server call {} is too large to send ({} bytes)", rpcId, args.size());
    return;
  }
  if (role_ == Role::Host) {
    impl_->localInbox.push_back(
        {true, object->id_, behaviour.behaviourIndex_, rpcId, std::vector<uint8_t>(args.begin(), args.end())});
    return;
  }
  if (role_ != Role::Client || !impl_->peers.contains(kServerClientId) || !impl_->clientApproved) return;
  impl_->outbox.AddCall(object->id_, behaviour.behaviourIndex_, rpcId, args);
}

void NetworkManager::SendClientRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  if (args.size() + kCallOverhead > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: client broadcast {} is too large to send ({} bytes)", rpcId, args.size());
    return;
  }
  if (role_ == Role::Host && impl_->hostClientConnected)
    impl_->localInbox.push_back(
        {false, object->id_, behaviour.behaviourIndex_, rpcId, std::vector<uint8_t>(args.begin(), args.end())});
  impl_->outbox.AddCall(object->id_, behaviour.behaviourIndex_, rpcId, args);
}

// ---------------------------------------------------------------- spawning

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
  const engine::Template* tmpl = root.sourceTemplate();
  if (tmpl == nullptr || !IsRegistered(*tmpl)) {
    engine::Log::Error("netcode: \"{}\" cannot be spawned: its template is not registered", root.name());
    return false;
  }
  if (owner != kServerClientId) {
    auto it = impl_->peers.find(owner);
    if (it == impl_->peers.end() || it->second.state != Impl::PeerState::Approved) {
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
  if (id == kNoNetworkObject) id = impl_->nextObjectId++;
  object.id_ = id;
  object.owner_ = owner;
  object.isPlayer_ = isPlayer;
  object.templateId_ = tmpl->Id();
  object.spawned_ = true;
  impl_->spawned[id] = &object;

  // What the spawn hooks send about the object must follow its spawn, which carries the values
  // the hooks set: the spawn goes into the log where the hooks began.
  const size_t mark = impl_->outbox.Mark();
  const uint64_t epoch = impl_->epoch;
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object.behaviours_)) {
    if (behaviour == nullptr) continue;
    Guarded("OnNetworkSpawn", [&] { behaviour->OnNetworkSpawn(); });
    if (impl_->epoch != epoch || FindSpawned(id) != &object) break;
  }
  if (impl_->epoch != epoch || FindSpawned(id) != &object) return true;
  for (NetworkBehaviour* behaviour : object.behaviours_) {
    if (behaviour == nullptr) continue;
    for (NetworkField* field : behaviour->fields()) {
      if (!field->IsList()) static_cast<NetworkVariableBase*>(field)->ClearDirty();
    }
  }
  impl_->dirty.erase(id);
  const size_t at = std::min(mark, impl_->outbox.Mark());
  impl_->outbox.InsertMessage(at, impl_->SpawnMessage(object));
  for (auto& [client, peer] : impl_->peers) {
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
  if (!impl_->despawning.insert(id).second) return;
  // A host's own client gets what was sent about the object before it goes, as a remote one does.
  if (role_ == Role::Host) impl_->DeliverLocal(id, true);
  impl_->RunDespawnHooks(object);
  // Its last values go before the despawn.
  for (PendingValues& pending : impl_->TakeValues(id)) {
    for (auto& [behaviour, item] : pending.behaviours) impl_->outbox.AddValues(id, behaviour, std::move(item));
  }
  if (role_ == Role::Host) impl_->DeliverLocal(id, true);
  impl_->despawning.erase(id);
  if (FindSpawned(id) != &object) return;  // a hook or a call body stopped the layer meanwhile
  impl_->spawned.erase(id);
  object.spawned_ = false;
  impl_->outbox.AddMessage(msg::Encode(msg::Despawn{id}));
  if (destroy) world_.Destroy(&object.gameObject());
}

void NetworkManager::Impl::SpawnPlayerFor(ClientId client) {
  if (playerTemplate == nullptr) {
    engine::Log::Warn("netcode: no player template set; client {} gets no player object", client);
    return;
  }
  engine::GameObject* root = m.world_.Instantiate(*playerTemplate);
  auto* object = root->GetComponent<NetworkObject>();
  if (object == nullptr) {
    engine::Log::Error("netcode: the player template \"{}\" has no NetworkObject", playerTemplate->name);
    m.world_.Destroy(root);
    return;
  }
  if (!m.SpawnObject(*object, client, true)) m.world_.Destroy(root);
}

void NetworkManager::Impl::RunDespawnHooks(NetworkObject& object) {
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object.behaviours_)) {
    if (behaviour != nullptr) Guarded("OnNetworkDespawn", [&] { behaviour->OnNetworkDespawn(); });
  }
}

void NetworkManager::Impl::RemoveCopy(NetworkObject& object) {
  if (auto it = handlers.find(object.templateId_); it != handlers.end()) {
    std::shared_ptr<SpawnHandler> handler = it->second;
    Guarded("a spawn handler's Destroy", [&] { handler->Destroy(&object); });
  } else {
    m.world_.Destroy(&object.gameObject());
  }
}

void NetworkManager::ObjectGone(NetworkObject& object) {
  if (FindSpawned(object.id_) == &object) impl_->spawned.erase(object.id_);
  impl_->dirty.erase(object.id_);
  object.spawned_ = false;
}

void NetworkManager::Impl::Forget(NetworkObject& object) {
  const NetworkObjectId id = object.id_;
  spawned.erase(id);
  RunDespawnHooks(object);
  object.spawned_ = false;
  forgotten.insert(id);
}

// ---------------------------------------------------------------- receiving

NetworkManager::Impl::Peer* NetworkManager::Impl::PeerOf(ConnectionId connection) {
  auto it = byConnection.find(connection);
  if (it == byConnection.end()) return nullptr;
  auto p = peers.find(it->second);
  return p == peers.end() ? nullptr : &p->second;
}

void NetworkManager::Impl::RemovePeer(ClientId id) {
  auto it = peers.find(id);
  if (it == peers.end()) return;
  const Counters& c = it->second.counters;
  closedTotals.bytesIn += c.bytesIn;
  closedTotals.bytesOut += c.bytesOut;
  closedTotals.messagesIn += c.messagesIn;
  closedTotals.messagesOut += c.messagesOut;
  closedTotals.dropped += c.dropped;
  byConnection.erase(it->second.connection);
  peers.erase(it);
}

void NetworkManager::InjectPacket(ConnectionId connection, std::span<const uint8_t> packet) {
  if (!IsListening()) return;
  Impl::Peer* peer = impl_->PeerOf(connection);
  if (peer == nullptr) return;
  peer->counters.bytesIn += packet.size();
  impl_->HandlePacket(*peer, packet);
}

void NetworkManager::Impl::HandleEvent(TransportEvent& e) {
  switch (e.type) {
    case TransportEvent::Type::Connected: {
      if (m.IsServer()) {
        const ClientId id = nextClientId++;
        Peer& peer = peers[id];
        peer.connection = e.connection;
        peer.clientId = id;
        peer.state = PeerState::AwaitingRequest;
        peer.connectedAt = Now();
        byConnection[e.connection] = id;
        engine::Log::Info("netcode: connection {} opened; it is client {} until approved or refused", e.connection, id);
        return;
      }
      if (peers.contains(kServerClientId)) {
        m.transport_->Disconnect(e.connection);  // one server is enough
        return;
      }
      Peer& server = peers[kServerClientId];
      server.connection = e.connection;
      server.clientId = kServerClientId;
      server.state = PeerState::AwaitingAnswer;
      server.connectedAt = Now();
      byConnection[e.connection] = kServerClientId;
      SendNow(server, msg::Encode(msg::ConnectRequest{m.settings_.protocolVersion, m.settings_.connectionData}));
      return;
    }
    case TransportEvent::Type::Data: {
      Peer* peer = PeerOf(e.connection);
      if (peer == nullptr) return;
      peer->counters.bytesIn += e.data.size();
      HandlePacket(*peer, e.data);
      return;
    }
    case TransportEvent::Type::Disconnected: {
      Peer* peer = PeerOf(e.connection);
      if (m.IsServer()) {
        if (peer == nullptr) return;
        const ClientId id = peer->clientId;
        const bool wasApproved = peer->state == PeerState::Approved;
        engine::Log::Info("netcode: client {} disconnected ({})", id, ToString(e.reason));
        RemovePeer(id);
        if (!wasApproved) return;
        const uint64_t epochNow = epoch;
        std::vector<NetworkObject*> owned;
        for (auto& [objectId, object] : spawned) {
          if (object->owner_ == id) owned.push_back(object);
        }
        for (NetworkObject* object : owned) {
          if (m.FindSpawned(object->id_) == object) m.DespawnObject(*object, true);
          if (epoch != epochNow) return;
        }
        Guarded("a disconnect handler", [&] { m.OnClientDisconnected.Invoke(id); });
        return;
      }
      if (peer == nullptr && e.reason != DisconnectReason::ConnectFailed) return;
      if (e.reason == DisconnectReason::ConnectFailed) {
        engine::Log::Warn("netcode: could not connect to {}:{}", m.settings_.connectAddress, m.settings_.connectPort);
      } else {
        engine::Log::Warn("netcode: the connection to the server ended ({})", ToString(e.reason));
      }
      TearDown(true);
      return;
    }
  }
}

void NetworkManager::Impl::HandlePacket(Peer& peer, std::span<const uint8_t> packet) {
  if (packet.size() > protocol::kMaxPacketBytes) {
    Drop(&peer, "a packet", fmt::format("{} bytes is over the limit", packet.size()));
    return;
  }
  if (!packet.empty() && packet[0] == protocol::kCompressedPacket) {
    Reader r(packet.subspan(1));
    uint32_t size = 0;
    std::span<const uint8_t> coded;
    if (!r.ReadVarU32(size) || size == 0 || size > protocol::kMaxPacketBytes || !r.ReadBytes(r.remaining(), coded) ||
        !coder.Decompress(coded, size, unpacked) || unpacked.size() != size ||
        unpacked[0] == protocol::kCompressedPacket) {
      Drop(&peer, "a compressed packet", "it does not decompress");
      return;
    }
    // The handlers may stop the layer; the bytes must outlive them.
    const std::vector<uint8_t> inner = std::move(unpacked);
    unpacked.clear();
    HandlePacket(peer, inner);
    return;
  }
  const uint64_t epochNow = epoch;
  const ClientId sender = peer.clientId;
  const bool atServer = m.IsServer();
  const ConnectionId connection = peer.connection;
  const size_t end = msg::ForEachMessage(packet, [&](const msg::Frame& frame, size_t) {
    ++peer.counters.messagesIn;
    HandleMessage(&peer, sender, atServer, frame.type, frame.body);
    return epoch == epochNow && PeerOf(connection) == &peer;
  });
  if (end < packet.size() && epoch == epochNow && PeerOf(connection) == &peer)
    Drop(&peer, "the rest of a packet", "broken message framing");
}

void NetworkManager::Impl::HandleMessage(Peer* peer, ClientId sender, bool atServer, uint8_t type,
                                         std::span<const uint8_t> body) {
  if (type < protocol::kFirstMessageType || type > protocol::kLastMessageType) {
    Drop(peer, fmt::format("a message of unknown type {}", type), "not part of the protocol");
    return;
  }
  const auto t = static_cast<MessageType>(type);
  if (atServer) {
    if (peer != nullptr && peer->state == PeerState::Closing) return;  // it is being closed; nothing counts
    switch (t) {
      case MessageType::ConnectRequest: return HandleConnectRequest(peer, sender, body);
      case MessageType::CallIndex: return HandleCallIndex(peer, body);
      case MessageType::Calls:
        if (peer != nullptr && peer->state != PeerState::Approved) return Drop(peer, "a server call", "not approved yet");
        return HandleObjectItems(peer, sender, true, body);
      default: return Drop(peer, fmt::format("a {}", msg::NameOf(type)), "not accepted from a client");
    }
  }
  if (peer != nullptr && !clientApproved && t != MessageType::Approved && t != MessageType::Refused)
    return Drop(peer, fmt::format("a {}", msg::NameOf(type)), "not approved yet");
  switch (t) {
    case MessageType::Approved: return HandleApproved(peer, body);
    case MessageType::Refused: return HandleRefused(peer, body);
    case MessageType::SyncDone: {
      msg::SyncDone done;
      if (!msg::Read(body, done) || clientSynced) return Drop(peer, "a sync end", "repeated or malformed");
      clientSynced = true;
      Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(m.localClientId_); });
      return;
    }
    case MessageType::Spawn: return HandleSpawn(peer, body);
    case MessageType::Despawn: return HandleDespawn(peer, body);
    case MessageType::Update: return HandleObjectItems(peer, sender, false, body);
    case MessageType::CallIndex: return HandleCallIndex(peer, body);
    default: return Drop(peer, fmt::format("a {}", msg::NameOf(type)), "not accepted from the server");
  }
}

void NetworkManager::Impl::HandleConnectRequest(Peer* peer, ClientId sender, std::span<const uint8_t> body) {
  if (peer == nullptr || peer->state != PeerState::AwaitingRequest)
    return Drop(peer, "a connect request", "the connection asked already");
  msg::ConnectRequest request;
  if (!msg::Read(body, request)) return Drop(peer, "a connect request", "malformed");
  if (request.connectionData.size() > protocol::kMaxConnectionDataBytes)
    return Refuse(*peer, "connection data too large");
  if (request.protocolVersion != m.settings_.protocolVersion) {
    engine::Log::Warn("netcode: client {} speaks protocol version {}, this server {}", sender, request.protocolVersion,
                      m.settings_.protocolVersion);
    return Refuse(*peer, fmt::format("protocol version mismatch: server {}, client {}", m.settings_.protocolVersion,
                                     request.protocolVersion));
  }
  peer->state = PeerState::AwaitingAnswer;
  peer->compress = true;  // it speaks this version
  const uint64_t ticket = nextTicket++;
  peer->approvalTicket = ticket;
  if (!approval) {
    Answer(sender, ticket, {true, playerTemplate != nullptr, ""});
    return;
  }
  ApprovalRequest approvalRequest{std::vector<uint8_t>(request.connectionData.begin(), request.connectionData.end()),
                                  sender};
  std::weak_ptr<bool> alive = this->alive;
  ApprovalAnswer answer = [alive, this, sender, ticket](ApprovalResponse response) {
    if (auto a = alive.lock(); a && *a) Answer(sender, ticket, std::move(response));
  };
  bool threw = false;
  Guarded("the connection approval callback", [&] {
    try {
      approval(approvalRequest, answer);
    } catch (...) {
      threw = true;
      throw;
    }
  });
  if (threw) Answer(sender, ticket, {false, false, "approval failed"});
}

void NetworkManager::Impl::Answer(ClientId client, uint64_t ticket, ApprovalResponse response) {
  auto it = peers.find(client);
  if (!m.IsServer() || it == peers.end()) return;
  Peer& peer = it->second;
  if (peer.state != PeerState::AwaitingAnswer || peer.approvalTicket != ticket) return;
  peer.approvalTicket = 0;
  if (!response.approved) {
    const std::string reason = response.reason.empty() ? "not approved" : response.reason;
    engine::Log::Info("netcode: client {} refused: {}", client, reason);
    Refuse(peer, reason);
    return;
  }
  peer.state = PeerState::Approved;
  // What was logged before now is in the spawns below.
  peer.from = outbox.Mark();
  outbox.AddMessage(msg::Encode(msg::Approved{client}), client);
  for (auto& [id, object] : spawned) outbox.AddMessage(SpawnMessage(*object), client);
  const uint64_t epochNow = epoch;
  if (response.createPlayerObject) SpawnPlayerFor(client);
  if (epoch != epochNow || !peers.contains(client)) return;
  outbox.AddMessage(msg::Encode(msg::SyncDone{}), client);
  engine::Log::Info("netcode: client {} approved", client);
  Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(client); });
}

void NetworkManager::Impl::Refuse(Peer& peer, const std::string& reason) {
  SendNow(peer, msg::Encode(msg::Refused{reason}));
  m.transport_->Disconnect(peer.connection);
  peer.state = PeerState::Closing;
}

void NetworkManager::Impl::RunRpc(Peer* peer, RpcBase& rpc, std::span<const uint8_t> args, const char* what) {
  std::string error;
  Reader r(args);
  switch (rpc.Invoke(r, error)) {
    case RpcBase::Outcome::Ran: return;
    case RpcBase::Outcome::BadArguments:
      return Drop(peer, fmt::format("{} {}", what, rpc.id()), "its arguments do not decode");
    case RpcBase::Outcome::Threw:
      limiter.Write(RateLimitedLog::Kind::RpcException, engine::LogLevel::Error, Now(),
                    fmt::format("Unhandled RPC Exception:\n {}", error));
      return;
  }
}

void NetworkManager::Impl::HandleCallIndex(Peer* peer, std::span<const uint8_t> body) {
  msg::CallIndex index;
  if (!msg::Read(body, index)) return Drop(peer, "a call index", "malformed");
  if (peer == nullptr) return;
  if (!peer->received.Learn(index.index, index.callId))
    Drop(peer, "a call index", fmt::format("index {} is named already", index.index));
}

void NetworkManager::Impl::HandleObjectItems(Peer* peer, ClientId sender, bool atServer, std::span<const uint8_t> body) {
  const char* what = atServer ? "a server call" : "an update";
  msg::ObjectRecords message;
  if (!msg::Read(body, message)) return Drop(peer, what, "truncated");
  const uint64_t epochNow = epoch;
  const bool framed = msg::ForEachRecord(message.records, [&](NetworkObjectId id, std::span<const uint8_t> items) {
    HandleRecord(peer, sender, atServer, id, items);
    return epoch == epochNow;
  });
  if (!framed) Drop(peer, what, "a record does not decode");
}

void NetworkManager::Impl::HandleRecord(Peer* peer, ClientId sender, bool atServer, NetworkObjectId id,
                                        std::span<const uint8_t> items) {
  const char* what = atServer ? "a server call" : "an update";
  NetworkObject* object = m.FindSpawned(id);
  if (object == nullptr) {
    // News of a copy the game removed itself is expected: ignored.
    if (!forgotten.contains(id)) Drop(peer, what, fmt::format("unknown object id {}", id));
    return;
  }
  const uint64_t epochNow = epoch;
  msg::ForEachItem(items, [&](const msg::Item& item) {
    if (item.behaviour >= object->behaviours_.size() || object->behaviours_[item.behaviour] == nullptr) {
      Drop(peer, what, fmt::format("object {} has no replicated component {}", id, item.behaviour));
      return true;
    }
    NetworkBehaviour& behaviour = *object->behaviours_[item.behaviour];
    bool goOn = true;
    switch (item.kind) {
      case protocol::ItemKind::Values:
        if (atServer) {
          Drop(peer, "a variable change", "not accepted from a client");
        } else {
          goOn = HandleValues(peer, *object, behaviour, item.body);
        }
        break;
      case protocol::ItemKind::List:
        if (atServer) {
          Drop(peer, "a list change", "not accepted from a client");
        } else {
          goOn = HandleList(peer, *object, behaviour, item.body);
        }
        break;
      case protocol::ItemKind::Call: {
        msg::CallItem call;
        uint32_t callId = 0;
        if (item.headIndex >= 0) {
          call.index = static_cast<uint8_t>(item.headIndex);
          call.args = item.body;
        } else if (!msg::Read(item.body, call)) {
          Drop(peer, what, "a call item does not decode");
          break;
        }
        if (call.index == protocol::kCallIdFollows) {
          HandleCall(peer, sender, atServer, *object, behaviour, call.callId, call.args);
        } else if (peer == nullptr || !peer->received.Find(call.index, callId)) {
          Drop(peer, what, fmt::format("call index {} was never named", call.index));
        } else {
          HandleCall(peer, sender, atServer, *object, behaviour, callId, call.args);
        }
        break;
      }
    }
    return goOn && epoch == epochNow && m.FindSpawned(id) == object;
  });
}

bool NetworkManager::Impl::HandleValues(Peer* peer, NetworkObject& object, NetworkBehaviour& behaviour,
                                        std::span<const uint8_t> body) {
  msg::ValuesItem values;
  if (!msg::Read(body, values)) {
    Drop(peer, "a variable change", "no values");
    return true;
  }
  const NetworkObjectId id = object.id_;
  const uint64_t epochNow = epoch;
  // Every value is read aside first: a change that does not decode changes nothing.
  const auto& fields = behaviour.fields();
  std::vector<NetworkVariableBase*> changed;
  Reader r(values.values);
  for (size_t index = 0; index < protocol::kMaxFieldsPerBehaviour; ++index) {
    if ((values.mask & (uint64_t{1} << index)) == 0) continue;
    if (index >= fields.size() || fields[index]->IsList()) {
      Drop(peer, "a variable change", fmt::format("no variable {}", index));
      return true;
    }
    if (!fields[index]->ReadStagedState(r)) {
      Drop(peer, "a variable change", "a value does not decode");
      return true;
    }
    changed.push_back(static_cast<NetworkVariableBase*>(fields[index]));
  }
  if (r.remaining() != 0) {
    Drop(peer, "a variable change", "trailing bytes");
    return true;
  }
  for (NetworkVariableBase* variable : changed) {
    Guarded("a value change handler", [&] { variable->ApplyStaged(); });
    if (epoch != epochNow || m.FindSpawned(id) != &object) return false;
  }
  return true;
}

bool NetworkManager::Impl::HandleList(Peer* peer, NetworkObject& object, NetworkBehaviour& behaviour,
                                      std::span<const uint8_t> body) {
  msg::ListItem list;
  if (!msg::Read(body, list)) {
    Drop(peer, "a list change", "truncated");
    return true;
  }
  const auto& fields = behaviour.fields();
  if (list.field >= fields.size() || !fields[list.field]->IsList()) {
    Drop(peer, "a list change", fmt::format("no list {}", list.field));
    return true;
  }
  const NetworkObjectId id = object.id_;
  const uint64_t epochNow = epoch;
  Reader r(list.changes);
  while (r.remaining() > 0) {
    bool applied = false;
    Guarded("a list change handler", [&] { applied = static_cast<NetworkListBase*>(fields[list.field])->ApplyChange(r); });
    if (epoch != epochNow || m.FindSpawned(id) != &object) return false;
    if (!applied) {
      Drop(peer, "a list change", "out of range or malformed");
      return true;
    }
  }
  return true;
}

void NetworkManager::Impl::HandleCall(Peer* peer, ClientId sender, bool atServer, NetworkObject& object,
                                      NetworkBehaviour& behaviour, uint32_t callId, std::span<const uint8_t> args) {
  const char* what = atServer ? "a server call" : "a client broadcast";
  RpcBase* rpc = behaviour.FindRpc(callId);
  const RpcBase::Kind kind = atServer ? RpcBase::Kind::Server : RpcBase::Kind::Client;
  if (rpc == nullptr || rpc->kind() != kind) return Drop(peer, what, fmt::format("unknown call id {}", callId));
  if (atServer && sender != object.owner_) {
    if (peer != nullptr) ++peer->counters.dropped;
    limiter.Write(RateLimitedLog::Kind::Ownership, engine::LogLevel::Error, Now(), kOwnershipError);
    return;
  }
  RunRpc(peer, *rpc, args, atServer ? "server call" : "client broadcast");
}

void NetworkManager::Impl::HandleApproved(Peer* peer, std::span<const uint8_t> body) {
  if (clientApproved) return Drop(peer, "an approval", "repeated");
  msg::Approved approved;
  if (!msg::Read(body, approved)) return Drop(peer, "an approval", "malformed");
  m.localClientId_ = approved.clientId;
  clientApproved = true;
  if (peer != nullptr) peer->compress = true;
  engine::Log::Info("netcode: approved by the server as client {}", approved.clientId);
}

void NetworkManager::Impl::HandleRefused(Peer* /*peer*/, std::span<const uint8_t> body) {
  msg::Refused refused;
  if (!msg::Read(body, refused)) refused.reason = "(unreadable reason)";
  engine::Log::Warn("netcode: the server refused the connection: {}", refused.reason.value_or(""));
  TearDown(true);
}

void NetworkManager::Impl::HandleSpawn(Peer* peer, std::span<const uint8_t> body) {
  msg::Spawn spawn;
  if (!msg::Read(body, spawn)) return Drop(peer, "a spawn", "truncated or out of range");
  const NetworkObjectId id = spawn.object;
  const uint32_t templateId = spawn.templateId;
  if (spawned.contains(id)) return Drop(peer, "a spawn", fmt::format("object {} exists already", id));
  if (spawned.size() >= protocol::kMaxSpawnedCopies) return Drop(peer, "a spawn", "too many objects");
  auto tmplIt = templates.find(templateId);
  if (tmplIt == templates.end()) return Drop(peer, "a spawn", fmt::format("unknown template id {}", templateId));
  const engine::Template& tmpl = *tmplIt->second;

  NetworkObject* object = nullptr;
  std::shared_ptr<SpawnHandler> handler;
  if (auto h = handlers.find(templateId); h != handlers.end()) handler = h->second;
  if (handler) {
    Guarded("a spawn handler's Instantiate",
            [&] { object = handler->Instantiate(spawn.owner, spawn.position, spawn.rotation); });
    if (object == nullptr) return Drop(peer, "a spawn", fmt::format("the handler of \"{}\" made no object", tmpl.name));
    if (object->spawned_) return Drop(peer, "a spawn", "the spawn handler returned a spawned object");
  } else {
    engine::GameObject* root = m.world_.Instantiate(tmpl, spawn.position, spawn.rotation);
    object = root->GetComponent<NetworkObject>();
    if (object == nullptr) {
      m.world_.Destroy(root);
      return Drop(peer, "a spawn", fmt::format("template \"{}\" has no NetworkObject", tmpl.name));
    }
  }
  auto discard = [&](std::string_view why) {
    object->DetachBehaviours();
    if (handler) {
      Guarded("a spawn handler's Destroy", [&] { handler->Destroy(object); });
    } else {
      m.world_.Destroy(&object->gameObject());
    }
    Drop(peer, "a spawn", why);
  };
  object->CollectBehaviours();
  if (object->behaviours_.size() != spawn.states.size())
    return discard(fmt::format("\"{}\" has {} replicated components here, {} on the server", tmpl.name,
                               object->behaviours_.size(), spawn.states.size()));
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
  object->spawned_ = true;
  spawned[id] = object;
  forgotten.erase(id);
  const uint64_t epochNow = epoch;
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object->behaviours_)) {
    if (behaviour == nullptr) continue;
    Guarded("OnNetworkSpawn", [&] { behaviour->OnNetworkSpawn(); });
    if (epoch != epochNow || m.FindSpawned(id) != object) return;
  }
}

void NetworkManager::Impl::HandleDespawn(Peer* peer, std::span<const uint8_t> body) {
  msg::Despawn despawn;
  if (!msg::Read(body, despawn)) return Drop(peer, "a despawn", "malformed");
  const NetworkObjectId id = despawn.object;
  NetworkObject* object = m.FindSpawned(id);
  if (object == nullptr) {
    if (forgotten.erase(id) == 0) Drop(peer, "a despawn", fmt::format("unknown object id {}", id));
    return;
  }
  spawned.erase(id);
  RunDespawnHooks(*object);
  object->spawned_ = false;
  object->DetachBehaviours();
  RemoveCopy(*object);
}

void NetworkManager::Impl::DeliverLocal(NetworkObjectId onlyObject, bool toClientOnly) {
  if (localInbox.empty()) return;
  std::vector<LocalMessage> batch;
  if (onlyObject == kNoNetworkObject) {
    batch.swap(localInbox);
  } else {
    std::vector<LocalMessage> keep;
    for (LocalMessage& message : localInbox) {
      const bool match = message.object == onlyObject && (!toClientOnly || !message.toServer);
      (match ? batch : keep).push_back(std::move(message));
    }
    localInbox.swap(keep);
  }
  const uint64_t epochNow = epoch;
  for (const LocalMessage& message : batch) {
    if (!message.toServer && !hostClientConnected) continue;
    NetworkObject* object = m.FindSpawned(message.object);
    if (object == nullptr || message.behaviour >= object->behaviours_.size() ||
        object->behaviours_[message.behaviour] == nullptr)
      continue;
    HandleCall(nullptr, kServerClientId, message.toServer, *object, *object->behaviours_[message.behaviour],
               message.callId, message.args);
    if (epoch != epochNow) return;
  }
}

}  // namespace skiprock::net
