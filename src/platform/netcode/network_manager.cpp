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
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/rate_limited_log.h"

namespace skiprock::net {

using protocol::MessageType;

namespace {

constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";

void WriteMessage(Writer& out, MessageType type, std::span<const uint8_t> body) {
  out.WriteU8(static_cast<uint8_t>(type));
  out.WriteVarU32(static_cast<uint32_t>(body.size()));
  out.WriteBytes(body);
}

std::vector<uint8_t> EncodeMessage(MessageType type, std::span<const uint8_t> body) {
  Writer w(body.size() + 6);
  WriteMessage(w, type, body);
  return w.TakeBytes();
}

const char* MessageName(uint8_t type) {
  switch (static_cast<MessageType>(type)) {
    case MessageType::ConnectRequest: return "connect request";
    case MessageType::Approved: return "approval";
    case MessageType::Refused: return "refusal";
    case MessageType::SyncDone: return "sync end";
    case MessageType::Spawn: return "spawn";
    case MessageType::Despawn: return "despawn";
    case MessageType::Delta: return "variable change";
    case MessageType::ListChange: return "list change";
    case MessageType::ServerRpc: return "server call";
    case MessageType::ClientRpc: return "client broadcast";
  }
  return "unknown message";
}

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
    Writer outbox;
    uint64_t outboxMessages = 0;
    std::vector<std::pair<std::vector<uint8_t>, uint64_t>> fullPackets;
    Counters counters;
  };

  /// A message a host sends to itself; delivered through the receive path at the next frame.
  struct LocalMessage {
    bool toServer = false;
    NetworkObjectId object = 0;
    std::vector<uint8_t> message;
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
  /// Objects whose spawn hooks are running: what they send waits until their spawn is queued.
  std::unordered_map<NetworkObjectId, std::vector<std::vector<uint8_t>>> held;
  std::unordered_set<NetworkObjectId> despawning;
  std::vector<uint8_t> scratch;

  // --- helpers, defined below ---
  float Now() const { return m.world_.time(); }
  void Drop(Peer* peer, std::string_view what, std::string_view why);
  void Queue(Peer& peer, const std::vector<uint8_t>& message);
  void QueueToApproved(const std::vector<uint8_t>& message);
  void QueueAbout(NetworkObjectId object, const std::vector<uint8_t>& message);
  void SendOutbox(Peer& peer);
  void FlushAll();
  void FlushDeltas(NetworkObjectId only);
  void WriteDelta(NetworkObject& object, Writer& body, NetworkBehaviour& behaviour);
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
    held.clear();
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
  void HandleConnectRequest(Peer* peer, ClientId sender, Reader& r);
  void Answer(ClientId client, uint64_t ticket, ApprovalResponse response);
  void Refuse(Peer& peer, const std::string& reason);
  void ApproveHostClient(ApprovalResponse response, uint64_t epochAtRequest);
  void SpawnPlayerFor(ClientId client);
  void HandleServerRpc(Peer* peer, ClientId sender, Reader& r);
  void HandleApproved(Peer* peer, ClientId sender, Reader& r);
  void HandleRefused(Peer* peer, ClientId sender, Reader& r);
  void HandleSpawn(Peer* peer, ClientId sender, Reader& r);
  void HandleDespawn(Peer* peer, ClientId sender, Reader& r);
  void HandleDelta(Peer* peer, ClientId sender, Reader& r);
  void HandleListChange(Peer* peer, ClientId sender, Reader& r);
  void HandleClientRpc(Peer* peer, ClientId sender, Reader& r);
  /// Looks up the addressed behaviour of a message; null (and the message dropped) when unknown.
  NetworkBehaviour* Address(Peer* peer, Reader& r, const char* what, NetworkObject** objectOut);
  void RunRpc(Peer* peer, RpcBase& rpc, Reader& args, const char* what);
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

void NetworkManager::EndFrame(float /*dt*/) {
  if (!IsListening() || !transport_) return;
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

void NetworkManager::Impl::Queue(Peer& peer, const std::vector<uint8_t>& message) {
  if (!peer.outbox.bytes().empty() && peer.outbox.size() + message.size() > protocol::kMaxPacketBytes) {
    peer.fullPackets.emplace_back(peer.outbox.TakeBytes(), peer.outboxMessages);
    peer.outbox.Clear();
    peer.outboxMessages = 0;
  }
  peer.outbox.WriteBytes(message);
  ++peer.outboxMessages;
}

void NetworkManager::Impl::QueueToApproved(const std::vector<uint8_t>& message) {
  for (auto& [id, peer] : peers) {
    if (peer.state == PeerState::Approved) Queue(peer, message);
  }
}

void NetworkManager::Impl::QueueAbout(NetworkObjectId object, const std::vector<uint8_t>& message) {
  if (auto it = held.find(object); it != held.end()) {
    it->second.push_back(message);
    return;
  }
  QueueToApproved(message);
}

void NetworkManager::Impl::SendOutbox(Peer& peer) {
  if (!peer.outbox.bytes().empty()) {
    peer.fullPackets.emplace_back(peer.outbox.TakeBytes(), peer.outboxMessages);
    peer.outbox.Clear();
    peer.outboxMessages = 0;
  }
  for (auto& [bytes, count] : peer.fullPackets) {
    if (m.transport_ && m.transport_->Send(peer.connection, bytes)) {
      peer.counters.bytesOut += bytes.size();
      peer.counters.messagesOut += count;
    } else if (peer.state != PeerState::Closing) {
      peer.counters.dropped += count;
      limiter.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning, Now(),
                    fmt::format("netcode: could not send {} messages to client {}", count, peer.clientId));
    }
  }
  peer.fullPackets.clear();
}

void NetworkManager::Impl::FlushAll() {
  if (m.IsServer()) FlushDeltas(kNoNetworkObject);
  for (auto& [id, peer] : peers) SendOutbox(peer);
  if (m.transport_) m.transport_->Flush();
}

void NetworkManager::Impl::WriteDelta(NetworkObject& object, Writer& body, NetworkBehaviour& behaviour) {
  body.WriteVarU32(object.id_);
  body.WriteU8(behaviour.behaviourIndex_);
  for (NetworkField* field : behaviour.fields()) {
    if (field->IsList()) continue;
    auto* variable = static_cast<NetworkVariableBase*>(field);
    if (!variable->dirty()) continue;
    body.WriteU8(field->index());
    field->WriteState(body);
    variable->ClearDirty();
  }
}

void NetworkManager::Impl::FlushDeltas(NetworkObjectId only) {
  std::vector<NetworkObjectId> ids;
  if (only != kNoNetworkObject) {
    if (!dirty.contains(only)) return;
    ids.push_back(only);
    dirty.erase(only);
  } else {
    for (NetworkObjectId id : dirtyOrder) {
      if (dirty.erase(id) > 0) ids.push_back(id);
    }
    dirtyOrder.clear();
  }
  for (NetworkObjectId id : ids) {
    NetworkObject* object = m.FindSpawned(id);
    if (object == nullptr) continue;
    for (NetworkBehaviour* behaviour : object->behaviours_) {
      if (behaviour == nullptr) continue;
      const auto& fields = behaviour->fields();
      const bool any = std::any_of(fields.begin(), fields.end(), [](NetworkField* f) {
        return !f->IsList() && static_cast<NetworkVariableBase*>(f)->dirty();
      });
      if (!any) continue;
      Writer body;
      WriteDelta(*object, body, *behaviour);
      QueueToApproved(EncodeMessage(MessageType::Delta, body.bytes()));
    }
  }
}

std::vector<uint8_t> NetworkManager::Impl::SpawnMessage(NetworkObject& object) {
  Writer body(64);
  engine::GameObject& root = object.gameObject();
  body.WriteVarU32(object.id_);
  body.WriteU32(object.templateId_);
  body.WriteVarU64(object.owner_);
  body.WriteU8(object.isPlayer_ ? protocol::kSpawnFlagPlayer : 0);
  body.WriteVec3(root.position());
  body.WriteF32(root.rotation());
  body.WriteU8(static_cast<uint8_t>(object.behaviours_.size()));
  Writer state;
  for (NetworkBehaviour* behaviour : object.behaviours_) {
    state.Clear();
    if (behaviour != nullptr) {
      for (NetworkField* field : behaviour->fields()) field->WriteState(state);
    }
    body.WriteVarU32(static_cast<uint32_t>(state.size()));
    body.WriteBytes(state.bytes());
  }
  return EncodeMessage(MessageType::Spawn, body.bytes());
}

void NetworkManager::MarkDirty(NetworkObject& object) {
  if (!IsServer() || !object.spawned_) return;
  if (impl_->dirty.insert(object.id_).second) impl_->dirtyOrder.push_back(object.id_);
}

void NetworkManager::QueueListChange(NetworkBehaviour& behaviour, uint8_t fieldIndex, std::span<const uint8_t> change) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  Writer body(change.size() + 8);
  body.WriteVarU32(object->id_);
  body.WriteU8(behaviour.behaviourIndex_);
  body.WriteU8(fieldIndex);
  body.WriteBytes(change);
  impl_->QueueAbout(object->id_, EncodeMessage(MessageType::ListChange, body.bytes()));
}

namespace {
/// Encodes a call into `out` (reused between calls, so that sending one costs no allocation).
void RpcMessage(std::vector<uint8_t>& out, MessageType type, const NetworkObject& object, uint8_t behaviourIndex,
                uint32_t rpcId, std::span<const uint8_t> args) {
  uint8_t header[16];
  size_t n = 0;
  auto varint = [&](uint32_t v) {
    while (v >= 0x80) {
      header[n++] = static_cast<uint8_t>(v | 0x80);
      v >>= 7;
    }
    header[n++] = static_cast<uint8_t>(v);
  };
  uint8_t address[10];
  size_t a = 0;
  for (uint32_t v = object.Id(); ; v >>= 7) {
    address[a++] = static_cast<uint8_t>(v >= 0x80 ? (v & 0x7F) | 0x80 : v);
    if (v < 0x80) break;
  }
  address[a++] = behaviourIndex;
  for (int i = 0; i < 4; ++i) address[a++] = static_cast<uint8_t>(rpcId >> (8 * i));
  header[n++] = static_cast<uint8_t>(type);
  varint(static_cast<uint32_t>(a + args.size()));
  out.clear();
  out.insert(out.end(), header, header + n);
  out.insert(out.end(), address, address + a);
  out.insert(out.end(), args.begin(), args.end());
}
}  // namespace

void NetworkManager::SendServerRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (object == nullptr || !object->spawned_) return;
  std::vector<uint8_t>& message = impl_->scratch;
  RpcMessage(message, MessageType::ServerRpc, *object, behaviour.behaviourIndex_, rpcId, args);
  if (message.size() > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: server call {} is too large to send ({} bytes)", rpcId, message.size());
    return;
  }
  if (role_ == Role::Host) {
    impl_->localInbox.push_back({true, object->id_, message});
    return;
  }
  auto it = impl_->peers.find(kServerClientId);
  if (role_ != Role::Client || it == impl_->peers.end() || !impl_->clientApproved) return;
  impl_->Queue(it->second, message);
}

void NetworkManager::SendClientRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  std::vector<uint8_t>& message = impl_->scratch;
  RpcMessage(message, MessageType::ClientRpc, *object, behaviour.behaviourIndex_, rpcId, args);
  if (message.size() > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: client broadcast {} is too large to send ({} bytes)", rpcId, message.size());
    return;
  }
  if (role_ == Role::Host && impl_->hostClientConnected) impl_->localInbox.push_back({false, object->id_, message});
  impl_->QueueAbout(object->id_, message);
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
  // the hooks set: hold it back until the spawn is queued.
  impl_->held[id];
  const uint64_t epoch = impl_->epoch;
  for (NetworkBehaviour* behaviour : std::vector<NetworkBehaviour*>(object.behaviours_)) {
    if (behaviour == nullptr) continue;
    Guarded("OnNetworkSpawn", [&] { behaviour->OnNetworkSpawn(); });
    if (impl_->epoch != epoch || FindSpawned(id) != &object) break;
  }
  std::vector<std::vector<uint8_t>> heldMessages;
  if (auto it = impl_->held.find(id); it != impl_->held.end()) {
    heldMessages = std::move(it->second);
    impl_->held.erase(it);
  }
  if (impl_->epoch != epoch || FindSpawned(id) != &object) return true;
  for (NetworkBehaviour* behaviour : object.behaviours_) {
    if (behaviour == nullptr) continue;
    for (NetworkField* field : behaviour->fields()) {
      if (!field->IsList()) static_cast<NetworkVariableBase*>(field)->ClearDirty();
    }
  }
  impl_->dirty.erase(id);
  impl_->QueueToApproved(impl_->SpawnMessage(object));
  for (const auto& message : heldMessages) impl_->QueueToApproved(message);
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
  impl_->FlushDeltas(id);
  if (role_ == Role::Host) impl_->DeliverLocal(id, true);
  impl_->despawning.erase(id);
  if (FindSpawned(id) != &object) return;  // a hook or a call body stopped the layer meanwhile
  impl_->spawned.erase(id);
  object.spawned_ = false;
  Writer body(5);
  body.WriteVarU32(id);
  impl_->QueueToApproved(EncodeMessage(MessageType::Despawn, body.bytes()));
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
      Writer body(16 + m.settings_.connectionData.size());
      body.WriteU32(m.settings_.protocolVersion);
      body.WriteVarU32(static_cast<uint32_t>(m.settings_.connectionData.size()));
      body.WriteBytes(m.settings_.connectionData);
      Queue(server, EncodeMessage(MessageType::ConnectRequest, body.bytes()));
      SendOutbox(server);
      m.transport_->Flush();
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
  const uint64_t epochNow = epoch;
  const ClientId sender = peer.clientId;
  const bool atServer = m.IsServer();
  Reader r(packet);
  while (r.remaining() > 0) {
    uint8_t type = 0;
    uint32_t length = 0;
    std::span<const uint8_t> body;
    if (!r.ReadU8(type) || !r.ReadVarU32(length) || length > protocol::kMaxMessageBytes || !r.ReadBytes(length, body)) {
      Drop(&peer, "the rest of a packet", "broken message framing");
      return;
    }
    ++peer.counters.messagesIn;
    HandleMessage(&peer, sender, atServer, type, body);
    if (epoch != epochNow || PeerOf(peer.connection) != &peer) return;
  }
}

void NetworkManager::Impl::HandleMessage(Peer* peer, ClientId sender, bool atServer, uint8_t type,
                                         std::span<const uint8_t> body) {
  Reader r(body);
  if (type < protocol::kFirstMessageType || type > protocol::kLastMessageType) {
    Drop(peer, fmt::format("a message of unknown type {}", type), "not part of the protocol");
    return;
  }
  const auto t = static_cast<MessageType>(type);
  if (atServer) {
    if (peer != nullptr && peer->state == PeerState::Closing) return;  // it is being closed; nothing counts
    switch (t) {
      case MessageType::ConnectRequest: return HandleConnectRequest(peer, sender, r);
      case MessageType::ServerRpc:
        if (peer != nullptr && peer->state != PeerState::Approved) return Drop(peer, "a server call", "not approved yet");
        return HandleServerRpc(peer, sender, r);
      default: return Drop(peer, fmt::format("a {}", MessageName(type)), "not accepted from a client");
    }
  }
  if (peer != nullptr && !clientApproved && t != MessageType::Approved && t != MessageType::Refused)
    return Drop(peer, fmt::format("a {}", MessageName(type)), "not approved yet");
  switch (t) {
    case MessageType::Approved: return HandleApproved(peer, sender, r);
    case MessageType::Refused: return HandleRefused(peer, sender, r);
    case MessageType::SyncDone:
      if (r.remaining() != 0 || clientSynced) return Drop(peer, "a sync end", "repeated or malformed");
      clientSynced = true;
      Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(m.localClientId_); });
      return;
    case MessageType::Spawn: return HandleSpawn(peer, sender, r);
    case MessageType::Despawn: return HandleDespawn(peer, sender, r);
    case MessageType::Delta: return HandleDelta(peer, sender, r);
    case MessageType::ListChange: return HandleListChange(peer, sender, r);
    case MessageType::ClientRpc: return HandleClientRpc(peer, sender, r);
    default: return Drop(peer, fmt::format("a {}", MessageName(type)), "not accepted from the server");
  }
}

void NetworkManager::Impl::HandleConnectRequest(Peer* peer, ClientId sender, Reader& r) {
  if (peer == nullptr || peer->state != PeerState::AwaitingRequest)
    return Drop(peer, "a connect request", "the connection asked already");
  uint32_t version = 0;
  uint32_t length = 0;
  std::span<const uint8_t> data;
  if (!r.ReadU32(version) || !r.ReadVarU32(length)) return Drop(peer, "a connect request", "truncated");
  if (length > protocol::kMaxConnectionDataBytes) return Refuse(*peer, "connection data too large");
  if (!r.ReadBytes(length, data) || r.remaining() != 0) return Drop(peer, "a connect request", "malformed");
  if (version != m.settings_.protocolVersion) {
    engine::Log::Warn("netcode: client {} speaks protocol version {}, this server {}", sender, version,
                      m.settings_.protocolVersion);
    return Refuse(*peer, fmt::format("protocol version mismatch: server {}, client {}", m.settings_.protocolVersion,
                                     version));
  }
  peer->state = PeerState::AwaitingAnswer;
  const uint64_t ticket = nextTicket++;
  peer->approvalTicket = ticket;
  if (!approval) {
    Answer(sender, ticket, {true, playerTemplate != nullptr, ""});
    return;
  }
  ApprovalRequest request{std::vector<uint8_t>(data.begin(), data.end()), sender};
  std::weak_ptr<bool> alive = this->alive;
  ApprovalAnswer answer = [alive, this, sender, ticket](ApprovalResponse response) {
    if (auto a = alive.lock(); a && *a) Answer(sender, ticket, std::move(response));
  };
  bool threw = false;
  Guarded("the connection approval callback", [&] {
    try {
      approval(request, answer);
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
  Writer approved(10);
  approved.WriteVarU64(client);
  Queue(peer, EncodeMessage(MessageType::Approved, approved.bytes()));
  for (auto& [id, object] : spawned) Queue(peer, SpawnMessage(*object));
  const uint64_t epochNow = epoch;
  if (response.createPlayerObject) SpawnPlayerFor(client);
  if (epoch != epochNow || !peers.contains(client)) return;
  Queue(peers[client], EncodeMessage(MessageType::SyncDone, {}));
  engine::Log::Info("netcode: client {} approved", client);
  Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(client); });
}

void NetworkManager::Impl::Refuse(Peer& peer, const std::string& reason) {
  Writer body(reason.size() * 2 + 5);
  body.WriteString(reason);
  Queue(peer, EncodeMessage(MessageType::Refused, body.bytes()));
  SendOutbox(peer);
  m.transport_->Flush();
  m.transport_->Disconnect(peer.connection);
  peer.state = PeerState::Closing;
}

NetworkBehaviour* NetworkManager::Impl::Address(Peer* peer, Reader& r, const char* what, NetworkObject** objectOut) {
  uint32_t id = 0;
  uint8_t index = 0;
  if (!r.ReadVarU32(id) || !r.ReadU8(index)) {
    Drop(peer, what, "truncated");
    return nullptr;
  }
  NetworkObject* object = m.FindSpawned(id);
  if (object == nullptr) {
    if (!forgotten.contains(id)) {  // news of a copy the game removed itself is expected: ignored
      Drop(peer, what, fmt::format("unknown object id {}", id));
    }
    return nullptr;
  }
  if (index >= object->behaviours_.size() || object->behaviours_[index] == nullptr) {
    Drop(peer, what, fmt::format("object {} has no replicated component {}", id, index));
    return nullptr;
  }
  *objectOut = object;
  return object->behaviours_[index];
}

void NetworkManager::Impl::RunRpc(Peer* peer, RpcBase& rpc, Reader& args, const char* what) {
  std::string error;
  switch (rpc.Invoke(args, error)) {
    case RpcBase::Outcome::Ran: return;
    case RpcBase::Outcome::BadArguments:
      return Drop(peer, fmt::format("{} {}", what, rpc.id()), "its arguments do not decode");
    case RpcBase::Outcome::Threw:
      limiter.Write(RateLimitedLog::Kind::RpcException, engine::LogLevel::Error, Now(),
                    fmt::format("Unhandled RPC Exception:\n {}", error));
      return;
  }
}

void NetworkManager::Impl::HandleServerRpc(Peer* peer, ClientId sender, Reader& r) {
  NetworkObject* object = nullptr;
  NetworkBehaviour* behaviour = Address(peer, r, "a server call", &object);
  if (behaviour == nullptr) return;
  uint32_t rpcId = 0;
  if (!r.ReadU32(rpcId)) return Drop(peer, "a server call", "truncated");
  RpcBase* rpc = behaviour->FindRpc(rpcId);
  if (rpc == nullptr || rpc->kind() != RpcBase::Kind::Server)
    return Drop(peer, "a server call", fmt::format("unknown call id {}", rpcId));
  if (sender != object->owner_) {
    if (peer != nullptr) ++peer->counters.dropped;
    limiter.Write(RateLimitedLog::Kind::Ownership, engine::LogLevel::Error, Now(), kOwnershipError);
    return;
  }
  RunRpc(peer, *rpc, r, "server call");
}

void NetworkManager::Impl::HandleClientRpc(Peer* peer, ClientId /*sender*/, Reader& r) {
  NetworkObject* object = nullptr;
  NetworkBehaviour* behaviour = Address(peer, r, "a client broadcast", &object);
  if (behaviour == nullptr) return;
  uint32_t rpcId = 0;
  if (!r.ReadU32(rpcId)) return Drop(peer, "a client broadcast", "truncated");
  RpcBase* rpc = behaviour->FindRpc(rpcId);
  if (rpc == nullptr || rpc->kind() != RpcBase::Kind::Client)
    return Drop(peer, "a client broadcast", fmt::format("unknown call id {}", rpcId));
  RunRpc(peer, *rpc, r, "client broadcast");
}

void NetworkManager::Impl::HandleApproved(Peer* peer, ClientId /*sender*/, Reader& r) {
  uint64_t id = 0;
  if (clientApproved) return Drop(peer, "an approval", "repeated");
  if (!r.ReadVarU64(id) || r.remaining() != 0 || id == kServerClientId) return Drop(peer, "an approval", "malformed");
  m.localClientId_ = id;
  clientApproved = true;
  engine::Log::Info("netcode: approved by the server as client {}", id);
}

void NetworkManager::Impl::HandleRefused(Peer* /*peer*/, ClientId /*sender*/, Reader& r) {
  std::optional<std::string> reason;
  if (!r.ReadString(reason) || r.remaining() != 0) reason = "(unreadable reason)";
  engine::Log::Warn("netcode: the server refused the connection: {}", reason.value_or(""));
  TearDown(true);
}

void NetworkManager::Impl::HandleSpawn(Peer* peer, ClientId /*sender*/, Reader& r) {
  uint32_t id = 0;
  uint32_t templateId = 0;
  uint64_t owner = 0;
  uint8_t flags = 0;
  engine::Vec3 position;
  float rotation = 0.0f;
  uint8_t behaviourCount = 0;
  if (!r.ReadVarU32(id) || !r.ReadU32(templateId) || !r.ReadVarU64(owner) || !r.ReadU8(flags) ||
      !r.ReadVec3(position) || !r.ReadF32(rotation) || !r.ReadU8(behaviourCount))
    return Drop(peer, "a spawn", "truncated or out of range");
  if (id == kNoNetworkObject || (flags & ~protocol::kSpawnFlagPlayer) != 0) return Drop(peer, "a spawn", "malformed");
  std::vector<std::span<const uint8_t>> states(behaviourCount);
  for (auto& state : states) {
    uint32_t length = 0;
    if (!r.ReadVarU32(length) || !r.ReadBytes(length, state)) return Drop(peer, "a spawn", "truncated state");
  }
  if (r.remaining() != 0) return Drop(peer, "a spawn", "trailing bytes");
  if (spawned.contains(id)) return Drop(peer, "a spawn", fmt::format("object {} exists already", id));
  if (spawned.size() >= protocol::kMaxSpawnedCopies) return Drop(peer, "a spawn", "too many objects");
  auto tmplIt = templates.find(templateId);
  if (tmplIt == templates.end()) return Drop(peer, "a spawn", fmt::format("unknown template id {}", templateId));
  const engine::Template& tmpl = *tmplIt->second;

  NetworkObject* object = nullptr;
  std::shared_ptr<SpawnHandler> handler;
  if (auto h = handlers.find(templateId); h != handlers.end()) handler = h->second;
  if (handler) {
    Guarded("a spawn handler's Instantiate", [&] { object = handler->Instantiate(owner, position, rotation); });
    if (object == nullptr) return Drop(peer, "a spawn", fmt::format("the handler of \"{}\" made no object", tmpl.name));
    if (object->spawned_) return Drop(peer, "a spawn", "the spawn handler returned a spawned object");
  } else {
    engine::GameObject* root = m.world_.Instantiate(tmpl, position, rotation);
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
  if (object->behaviours_.size() != behaviourCount)
    return discard(fmt::format("\"{}\" has {} replicated components here, {} on the server", tmpl.name,
                               object->behaviours_.size(), behaviourCount));
  for (size_t i = 0; i < states.size(); ++i) {
    Reader state(states[i]);
    for (NetworkField* field : object->behaviours_[i]->fields()) {
      if (!field->ReadStagedState(state)) return discard("a value does not decode");
    }
    if (state.remaining() != 0) return discard("a state has trailing bytes");
  }
  for (NetworkBehaviour* behaviour : object->behaviours_) {
    for (NetworkField* field : behaviour->fields()) field->CommitStagedState();
  }
  object->id_ = id;
  object->owner_ = owner;
  object->isPlayer_ = (flags & protocol::kSpawnFlagPlayer) != 0;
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

void NetworkManager::Impl::HandleDespawn(Peer* peer, ClientId /*sender*/, Reader& r) {
  uint32_t id = 0;
  if (!r.ReadVarU32(id) || r.remaining() != 0) return Drop(peer, "a despawn", "malformed");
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

void NetworkManager::Impl::HandleDelta(Peer* peer, ClientId /*sender*/, Reader& r) {
  NetworkObject* object = nullptr;
  NetworkBehaviour* behaviour = Address(peer, r, "a variable change", &object);
  if (behaviour == nullptr) return;
  const NetworkObjectId id = object->id_;
  const uint64_t epochNow = epoch;
  if (r.remaining() == 0) return Drop(peer, "a variable change", "no values");
  while (r.remaining() > 0) {
    uint8_t index = 0;
    r.ReadU8(index);
    const auto& fields = behaviour->fields();
    if (index >= fields.size() || fields[index]->IsList())
      return Drop(peer, "a variable change", fmt::format("no variable {}", index));
    bool applied = false;
    Guarded("a value change handler", [&] { applied = static_cast<NetworkVariableBase*>(fields[index])->ApplyDelta(r); });
    if (epoch != epochNow || m.FindSpawned(id) != object) return;
    if (!applied && !r.ok()) return Drop(peer, "a variable change", "a value does not decode");
  }
}

void NetworkManager::Impl::HandleListChange(Peer* peer, ClientId /*sender*/, Reader& r) {
  NetworkObject* object = nullptr;
  NetworkBehaviour* behaviour = Address(peer, r, "a list change", &object);
  if (behaviour == nullptr) return;
  uint8_t index = 0;
  if (!r.ReadU8(index)) return Drop(peer, "a list change", "truncated");
  const auto& fields = behaviour->fields();
  if (index >= fields.size() || !fields[index]->IsList())
    return Drop(peer, "a list change", fmt::format("no list {}", index));
  bool applied = false;
  Guarded("a list change handler", [&] { applied = static_cast<NetworkListBase*>(fields[index])->ApplyChange(r); });
  if (!applied && !r.ok()) Drop(peer, "a list change", "out of range or malformed");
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
    Reader r(message.message);
    uint8_t type = 0;
    uint32_t length = 0;
    std::span<const uint8_t> body;
    if (!r.ReadU8(type) || !r.ReadVarU32(length) || !r.ReadBytes(length, body)) continue;
    if (!message.toServer && !hostClientConnected) continue;
    HandleMessage(nullptr, kServerClientId, message.toServer, type, body);
    if (epoch != epochNow) return;
  }
}

}  // namespace skiprock::net
