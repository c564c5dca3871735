/*
 * Runs one world's networking as a server, a host or a client. BeginFrame polls the transport and
 * has Impl turn what came in into queued PendingEvents, then publishes that queue to game code;
 * EndFrame flushes outgoing changes at the send cadence. role_ decides which branches run, and
 * Role::None means stopped. A transport and valid settings must be in place before a start call,
 * because Begin refuses to run without them. Session state lives in Impl and is wiped by
 * ClearSession when a run begins and when it is torn down, while registered templates, spawn
 * handlers and callbacks stay.
 */
#include "platform/netcode/network_manager.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/call_routing.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net {

// ---------------------------------------------------------------- lifetime

NetworkManager& NetworkManager::Of(engine::World& world) { return world.Service<NetworkManager>(); }

NetworkManager* NetworkManager::Find(const engine::World& world) { return world.FindService<NetworkManager>(); }

// impl_ is the last member declared, so the settings, the role and the event members are already
// initialised when Impl receives the reference to this manager. The world is then handed a plain
// pointer to it, which the destructor has to take back.
NetworkManager::NetworkManager(engine::World& world) : world_(world), impl_(std::make_unique<Impl>(*this)) {
  world_.AddSystem(this);
}

NetworkManager::~NetworkManager() {
  world_.RemoveSystem(this);
  // The objects may already be gone: close the connections quietly, without callbacks.
  if (transport_) transport_->Shutdown();
}

// Returns the text of the first problem found, so later ones show up only after that one is
// corrected. Begin calls it before it changes any state.
std::optional<std::string> NetworkManager::Settings::Validate() const {
  // The tests are written as a negated "is in range" because comparisons with NaN are false: NaN
  // then fails the check instead of slipping through. Infinity passes "> 0", so the two settings
  // without an upper bound also need isfinite.
  if (!(approvalTimeoutSeconds > 0.0f) || !std::isfinite(approvalTimeoutSeconds))
    return "approvalTimeoutSeconds must be a positive number";
  if (!(clientTimeoutSeconds >= 0.5f && clientTimeoutSeconds <= 60.0f))
    return "clientTimeoutSeconds must be in [0.5, 60]";
  if (connectionData.size() > protocol::kMaxConnectionDataBytes) return "connectionData is larger than 4 KiB";
  if (connectAddress.empty()) return "connectAddress is empty";
  if (!(serverSendRate >= 0.0f && serverSendRate <= 1000.0f)) return "serverSendRate must be in [0, 1000]";
  if (!(clientSendRate >= 0.0f && clientSendRate <= 1000.0f)) return "clientSendRate must be in [0, 1000]";
  if (!(malformedBurst >= 1.0f && malformedBurst <= 1e6f)) return "malformedBurst must be in [1, 1e6]";
  if (!(malformedPerSecond >= 0.0f && malformedPerSecond <= 1e6f)) return "malformedPerSecond must be in [0, 1e6]";
  if (!(requestTimeoutSeconds > 0.0f) || !std::isfinite(requestTimeoutSeconds))
    return "requestTimeoutSeconds must be a positive number";
  if (!(resumeGraceSeconds >= 0.0f && resumeGraceSeconds <= 3600.0f)) return "resumeGraceSeconds must be in [0, 3600]";
  if (!(graceScale >= 1.0f && graceScale <= 1000.0f)) return "graceScale must be in [1, 1000]";
  if (!(connectTimeoutSeconds >= 0.1f && connectTimeoutSeconds <= 60.0f))
    return "connectTimeoutSeconds must be in [0.1, 60]";
  if (!(syncTimeoutSeconds >= 0.1f && syncTimeoutSeconds <= 120.0f)) return "syncTimeoutSeconds must be in [0.1, 120]";
  if (joinToken.size() > protocol::kMaxJoinTokenBytes) return "joinToken is longer than 512 bytes";
  if (displayName && !msg::IsDisplayName(*displayName))
    return "displayName must be 1 to 64 bytes of UTF-8 without control characters";
  return std::nullopt;
}

// Multiplies the stored values in place, so a second call would scale them again. At speed 60 the
// defaults become: connect 3 s to 180, clamped to 60; sync 10 s to 600, clamped to 120; request
// and approval 5 s to 300 each. The first two bounds match those in Validate, so a clamped value
// still passes there.
void NetworkManager::Settings::KeepDeadlinesOnTheWallClock(double speed) {
  const auto scaled = [speed](float seconds, double least, double most) {
    return static_cast<float>(std::clamp(static_cast<double>(seconds) * speed, least, most));
  };
  connectTimeoutSeconds = scaled(connectTimeoutSeconds, 0.1, 60.0);
  syncTimeoutSeconds = scaled(syncTimeoutSeconds, 0.1, 120.0);
  requestTimeoutSeconds = scaled(requestTimeoutSeconds, 0.01, 3600.0);
  approvalTimeoutSeconds = scaled(approvalTimeoutSeconds, 0.01, 3600.0);
  // Takes the speed itself rather than scaling the old value, and never drops below 1: at speed
  // 0.5 the deadlines above are halved, but graceScale stays 1.
  graceScale = static_cast<float>(std::clamp(speed, 1.0, 1000.0));
}

// The running layer is stopped while the old transport is still in place, since Shutdown flushes
// and closes through it. A null transport is accepted here; Begin then refuses to start.
void NetworkManager::SetTransport(std::unique_ptr<Transport> transport) {
  if (IsListening()) Shutdown();
  transport_ = std::move(transport);
}

// A host has no connection to itself, so its local client has its own flag, separate from the one
// a remote client sets on approval.
bool NetworkManager::IsConnectedClient() const {
  if (role_ == Role::Host) return impl_->hostClientConnected;
  return role_ == Role::Client && impl_->clientApproved;
}

// Peers still waiting for approval are left out. Held sessions are not read here either, which is
// why TearDown adds them itself.
std::vector<ClientId> NetworkManager::ConnectedClientIds() const {
  std::vector<ClientId> ids;
  if (IsServer()) {
    if (role_ == Role::Host && impl_->hostClientConnected) ids.push_back(kServerClientId);
    for (const auto& [id, peer] : impl_->sessions.peers()) {
      if (peer.state == PeerState::Approved) ids.push_back(id);
    }
  } else if (role_ == Role::Client && impl_->clientApproved) {
    ids.push_back(localClientId_);
  }
  return ids;
}

// The reconnecting flag is tested first and wins whatever clientSynced says. A client that is
// approved but not yet in sync still counts as Connecting.
NetworkManager::ClientPhase NetworkManager::clientPhase() const {
  if (role_ != Role::Client) return ClientPhase::Idle;
  if (impl_->reconnecting) return ClientPhase::Reconnecting;
  return impl_->clientSynced ? ClientPhase::Connected : ClientPhase::Connecting;
}

// Counts down from the moment the connection was lost: with a window of 30 s and 12 s gone it
// returns 18, and past the window it stays at 0.
float NetworkManager::ReconnectSecondsLeft() const {
  if (clientPhase() != ClientPhase::Reconnecting) return 0.0f;
  return std::max(0.0f, impl_->clientGraceSeconds - (impl_->Now() - impl_->lostAt));
}

// The reference points into Impl, and StartClient clears the string, so a caller that wants to
// keep the text must copy it.
const std::string& NetworkManager::LastFailure() const { return impl_->lastFailure; }
uint64_t NetworkManager::FailureCount() const { return impl_->failures; }

size_t NetworkManager::HeldSessionCount() const { return impl_->held.size(); }
uint64_t NetworkManager::ResumeCount() const { return impl_->resumes; }
uint64_t NetworkManager::ExpiredHoldCount() const { return impl_->expiredHolds; }

bool NetworkManager::EndHeldSession(ClientId client) {
  if (!impl_->held.contains(client)) return false;
  impl_->ReleaseHeld(client);
  return true;
}

void NetworkManager::SetJoinCheck(JoinCheck check) { impl_->joinCheck = std::move(check); }

// Asks the transport rather than the settings, because a configured port of 0 lets the system pick
// one.
uint16_t NetworkManager::ListeningPort() const { return IsServer() && transport_ ? transport_->LocalPort() : 0; }

void NetworkManager::SetConnectionApprovalCallback(
    std::function<void(const ApprovalRequest&, ApprovalAnswer)> callback) {
  impl_->approval = std::move(callback);
}

// ---------------------------------------------------------------- templates

void NetworkManager::RegisterTemplate(const engine::Template& tmpl) {
  const uint32_t id = tmpl.Id();
  auto [it, inserted] = impl_->templates.emplace(id, &tmpl);
  // Re-registering under the same id and name replaces the pointer, so a rebuilt template takes
  // over. The same id under another name is a collision: the first template stays and the new one
  // is refused.
  if (!inserted && it->second != &tmpl) {
    if (it->second->name != tmpl.name) {
      engine::Log::Error("netcode: templates \"{}\" and \"{}\" share the id {}", it->second->name, tmpl.name, id);
      return;
    }
    it->second = &tmpl;
  }
}

// Compares addresses, not just ids: a second Template object with a registered id does not count
// as registered.
bool NetworkManager::IsRegistered(const engine::Template& tmpl) const {
  auto it = impl_->templates.find(tmpl.Id());
  return it != impl_->templates.end() && it->second == &tmpl;
}

void NetworkManager::SetPlayerTemplate(const engine::Template& tmpl) {
  RegisterTemplate(tmpl);
  impl_->playerTemplate = &tmpl;
}

// A null handler is ignored and does not remove an existing one; a second handler for the same
// template replaces the first.
void NetworkManager::AddSpawnHandler(const engine::Template& tmpl, std::shared_ptr<SpawnHandler> handler) {
  if (!handler) return;
  impl_->handlers[tmpl.Id()] = std::move(handler);
}

void NetworkManager::RemoveSpawnHandler(const engine::Template& tmpl) { impl_->handlers.erase(tmpl.Id()); }

bool NetworkManager::HasSpawnHandler(const engine::Template& tmpl) const { return impl_->handlers.contains(tmpl.Id()); }

NetworkObject* NetworkManager::FindSpawned(NetworkObjectId id) const { return impl_->spawned.Find(id); }

size_t NetworkManager::SpawnedCount() const { return impl_->spawned.size(); }

// ---------------------------------------------------------------- counters

NetworkManager::Counters NetworkManager::CountersFor(ClientId client) const {
  const Peer* peer = impl_->sessions.Find(client);
  return peer == nullptr ? Counters{} : peer->counters;
}

ConnectionId NetworkManager::ConnectionOf(ClientId client) const {
  const Peer* peer = impl_->sessions.Find(client);
  return peer == nullptr ? 0 : peer->connection;
}

NetworkManager::Counters NetworkManager::Totals() const { return impl_->sessions.Totals(); }

std::array<uint64_t, kRefusalReasons> NetworkManager::Refusals() const { return impl_->refusals; }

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
  if (const auto problem = m.settings_.Validate()) {
    engine::Log::Error("netcode: bad settings: {}", *problem);
    return false;
  }
  // Starts from an empty session, whatever the previous run left behind.
  ClearSession();
  m.localClientId_ = kServerClientId;
  m.transport_->SetTimeout(m.settings_.clientTimeoutSeconds);
  // Set last, after all the checks, so a refused start leaves the role as it was. From here on
  // IsListening is true, and a caller whose Listen or Connect fails must set the role back to
  // None.
  m.role_ = role;
  return true;
}

// Resets what belongs to one run. It does not touch the spawned table or the event queue: TearDown
// empties those itself, before it calls this.
void NetworkManager::Impl::ClearSession() {
  sessions.CloseAll();
  dirty.clear();
  dirtyOrder.clear();
  loopback.Clear();
  forgotten.clear();
  despawnArrived.clear();
  spawnPending.clear();
  approvals.clear();
  outbox.Reset();
  sharedStream.Reset();
  sinceSend = 0.0f;
  hostClientConnected = false;
  clientApproved = false;
  clientSynced = false;
  held.clear();
  clientToken = {};
  clientGraceSeconds = 0.0f;
  reconnecting = false;
  attemptInFlight = false;
  attempts = 0;
}

bool NetworkManager::BeginListening(Role role) {
  if (!impl_->Begin(role)) return false;
  if (!transport_->Listen(settings_.port)) {
    engine::Log::Error("netcode: cannot listen on port {}", settings_.port);
    role_ = Role::None;
    return false;
  }
  // Logs the transport's own port, which is the real one when settings_.port is 0.
  engine::Log::Info("netcode: {} listening on port {}", role == Role::Host ? "host" : "server",
                    transport_->LocalPort());
  return true;
}

bool NetworkManager::StartServer() { return BeginListening(Role::Server); }

bool NetworkManager::StartHost() {
  if (!BeginListening(Role::Host)) return false;
  if (impl_->approval) {
    // The local client goes through the same approval callback as remote ones, with id 0 and the
    // host's own settings as its request.
    impl_->AskApproval({settings_.connectionData, kServerClientId, settings_.displayName, settings_.spectator}, 0);
  } else {
    impl_->ApproveHostClient({true, impl_->playerTemplate != nullptr, ""});
  }
  // Asked again instead of returning true, because the approval callback is game code and may have
  // stopped the layer by now.
  return IsListening();
}

// True means only that an attempt has begun; approval and sync come in later frames, and
// clientPhase shows how far it got.
bool NetworkManager::StartClient() {
  // Cleared before Begin, so the text of an earlier connection is gone even when this start is
  // refused.
  impl_->lastFailure.clear();
  if (!impl_->Begin(Role::Client)) return false;
  impl_->attemptStartedAt = impl_->Now();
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
  // Must come before TearDown, which closes the transport and drops whatever is still queued.
  impl_->FlushAll();
  // The game's own stop: it hears of the disconnects before Shutdown returns.
  impl_->TearDown(true, /*notifyNow=*/true);
}

void NetworkManager::Impl::TearDown(bool notify, bool notifyNow) {
  // Gathered before anything is cleared, because ClearSession empties both the sessions and the
  // held table that these ids come from.
  std::vector<ClientId> leaving;
  if (m.role_ == Role::Client) {
    leaving.push_back(m.localClientId_);
  } else {
    leaving = m.ConnectedClientIds();
    for (const auto& [id, session] : held) leaving.push_back(id);  // their players are still in the match
  }
  // Whatever was still to be published is about objects that are going now.
  events.Clear();
  if (m.transport_) m.transport_->Shutdown();
  // Has to run while role_ is still set: it asks IsServer to choose between destroying objects and
  // giving copies back.
  DespawnEverything();
  ClearSession();
  // Reset before the handlers below run, so they find the layer stopped and may start it again.
  m.role_ = Role::None;
  engine::Log::Info("netcode: stopped");
  if (!notify) return;
  for (ClientId id : leaving) {
    if (notifyNow) {
      Guarded("a disconnect handler", [&] { m.OnClientDisconnected.Invoke(id); });
    } else {
      // The queue was cleared at the top, so these events survive. The publish loop in BeginFrame
      // does not test the role and still delivers them after the stop.
      Notify(PendingEvent::Kind::Disconnected, id);
    }
  }
}

void NetworkManager::Impl::DespawnEverything() {
  const bool server = m.IsServer();
  std::vector<NetworkObject*> objects;
  for (auto& [id, object] : spawned) objects.push_back(object);
  // Objects whose first spawn hook has not been published yet. They get no despawn hooks, so game
  // code never sees an end without a beginning.
  std::unordered_set<NetworkObjectId> neverStarted;
  neverStarted.swap(spawnPending);
  // Emptied before any hook runs: the loop works on its own list of pointers, and a hook that
  // looks an object up by id no longer finds it.
  spawned.clear();
  for (NetworkObject* object : objects) {
    if (!neverStarted.contains(object->id_)) RunDespawnHooks(*object);
    // Marked as not spawned before the destroy, so that OnObjectDestroying skips the object
    // instead of despawning it a second time.
    object->SetSpawned(false);
    if (server) {
      m.world_.Destroy(&object->gameObject());
    } else {
      object->DetachBehaviours();
      RemoveCopy(*object);
    }
  }
}

// Within a frame the event joins the queue, behind what arrived before it; outside a frame nothing
// would drain the queue soon, so it is published at once.
void NetworkManager::Impl::Notify(PendingEvent::Kind kind, ClientId client) {
  if (inFrame) {
    PendingEvent e;
    e.kind = kind;
    e.client = client;
    events.Post(std::move(e));
    return;
  }
  PendingEvent e;
  e.kind = kind;
  e.client = client;
  PublishOther(e);
}

// ---------------------------------------------------------------- frame

void NetworkManager::BeginFrame(float /*dt*/) {
  if (!IsListening() || !transport_) return;
  Impl& impl = *impl_;
  impl.NewFrame();
  // While this is set, Notify queues instead of calling game code, so handlers do not run in the
  // middle of decoding.
  impl.inFrame = true;
  // The receive loop: decode, check, keep the books.
  std::vector<TransportEvent> arrived;
  arrived.swap(impl.transportEvents);
  arrived.clear();
  transport_->Poll(impl.Now(), arrived);
  for (TransportEvent& e : arrived) {
    if (!IsListening()) break;  // refused, or the connection to the server ended
    impl.HandleTransportEvent(e);
  }
  if (IsListening()) {
    // The host's local traffic is handled after the network's and joins the same queue, so both
    // are published by the one loop below.
    impl.DeliverLocal(impl.loopback.TakeAll(), false);
    if (IsServer()) {
      impl.TakeAnswers();
      impl.CheckApprovalTimeouts();
      impl.ExpireHeldSessions();
    } else {
      impl.CheckClientConnection();
    }
  }
  // Then what it found, to game code, in order.
  PendingEvent e;
  // The next event is fetched anew each time round, so a Shutdown inside a handler, which clears
  // the queue, also ends this loop.
  while (impl.events.Next(e)) {
    impl.PrefetchAhead();
    impl.Publish(e);
  }
  // Only now: a call's arguments were left in the packet they came in.
  arrived.clear();
  impl.transportEvents.swap(arrived);  // keeps the buffer for the next frame
  impl.inFrame = false;
  // Drops counted while publishing (a list change that does not fit) may have used up a budget.
  std::vector<ClientId> cut;
  for (const auto& [id, peer] : impl.sessions.peers()) {
    if (peer.cut) cut.push_back(id);
  }
  // The ids were collected first so that connections are not cut while the peer table is being
  // walked. The role is tested each time, because cutting one may stop the layer.
  for (ClientId id : cut) {
    if (IsListening()) impl.CutOffIfFlagged(id);
  }
}

void NetworkManager::Impl::PublishOther(PendingEvent& e) {
  using Kind = PendingEvent::Kind;
  // An object the game destroyed goes at the end of the frame; what is still waiting about it is
  // dropped now (its despawn, on a server, happens then).
  if (e.object != nullptr && e.object->gameObject().IsDestroyed() && e.kind != Kind::Despawned) return;
  switch (e.kind) {
    case Kind::Approve: {
      // Its bytes are the connect request, checked when it arrived.
      msg::ConnectRequest request;
      if (!msg::Read(events.BytesOf(e), request)) return;
      // The connection data is copied into a vector because the parsed request only refers to the
      // event's bytes, while the approval callback may keep its request for longer.
      return AskApproval({std::vector<uint8_t>(request.connectionData.begin(), request.connectionData.end()), e.client,
                          request.displayName, request.spectator},
                         e.ticket);
    }
    case Kind::Connected: Guarded("a connect handler", [&] { m.OnClientConnected.Invoke(e.client); }); return;
    case Kind::Disconnected: Guarded("a disconnect handler", [&] { m.OnClientDisconnected.Invoke(e.client); }); return;
    case Kind::Suspended: Guarded("a suspend handler", [&] { m.OnClientSuspended.Invoke(e.client); }); return;
    case Kind::Resumed: Guarded("a resume handler", [&] { m.OnClientResumed.Invoke(e.client); }); return;
    case Kind::SpawnHook: {
      NetworkObject& object = *e.object;
      // The event for behaviour 0 marks the object as started before its hook runs. If that hook
      // stops the layer, DespawnEverything then does run the despawn hooks.
      if (e.behaviour == 0) spawnPending.erase(object.id_);
      // Checked at publish time, since the behaviour list may have changed after the event was
      // queued.
      if (e.behaviour < object.behaviours_.size() && object.behaviours_[e.behaviour] != nullptr) {
        NetworkBehaviour* behaviour = object.behaviours_[e.behaviour];
        Guarded("OnNetworkSpawn", [&] { behaviour->OnNetworkSpawn(); });
      }
      return;
    }
    case Kind::Value: return PublishValue(e);
    case Kind::List: return PublishList(e);
    case Kind::Call: return PublishCalls(e);
    case Kind::Despawned: return PublishDespawned(e);
    case Kind::DespawnOwned:
      // An earlier handler in the same frame may have despawned the object or stopped the server,
      // so both are checked again.
      if (m.IsServer() && e.object->spawned_) m.DespawnObject(*e.object, true);
      return;
  }
}

void NetworkManager::EndFrame(float dt) {
  if (!IsListening() || !transport_) return;
  // Takes approval answers given during this frame, even when the cadence below skips the send;
  // otherwise they would wait for the next BeginFrame.
  if (IsServer()) impl_->TakeAnswers();
  const float rate = IsServer() ? settings_.serverSendRate : settings_.clientSendRate;
  if (rate > 0.0f) {
    // A little slack, so that a 60 Hz frame clock meets a 30 Hz cadence every second frame.
    const float interval = 1.0f / rate;
    impl_->sinceSend += dt;
    // At 30 sends a second the interval is 0.0333 s. One 60 Hz frame adds 0.0167 and returns here;
    // the second brings the sum to about 0.0333, and the slack keeps rounding from pushing the
    // send to a third frame.
    if (impl_->sinceSend + 1e-4f < interval) return;
  }
  impl_->FlushAll();
}

// Walks the whole tree under the root with an explicit stack, because networked objects may sit on
// children of the object being destroyed.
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
        // The false says not to destroy the object, since its destruction is already under way.
        DespawnObject(*object, false);
      } else {
        impl_->Forget(*object);
      }
    }
    for (engine::GameObject* child : o->children()) stack.push_back(child);
  }
}

void NetworkManager::ObjectGone(NetworkObject& object) {
  // The pointer is compared as well as the id, so an entry that now belongs to another object is
  // left alone.
  if (FindSpawned(object.id_) == &object) impl_->spawned.erase(object.id_);
  impl_->dirty.erase(object.id_);
  // Queued events hold plain pointers to the object and would dangle once it is freed.
  impl_->events.DropAbout(&object);
  object.SetSpawned(false);
}

// Does nothing when the layer is stopped or the connection is unknown. Otherwise it follows
// BeginFrame in small: count the bytes, handle the packet with inFrame set, then publish what it
// queued before returning.
void NetworkManager::InjectPacket(ConnectionId connection, std::span<const uint8_t> packet) {
  if (!IsListening()) return;
  Peer* peer = impl_->sessions.ByConnection(connection);
  if (peer == nullptr) return;
  peer->counters.bytesIn += packet.size();
  impl_->NewFrame();
  impl_->inFrame = true;
  impl_->HandlePacket(*peer, packet);
  PendingEvent e;
  while (impl_->events.Next(e)) impl_->Publish(e);
  impl_->inFrame = false;
}

}  // namespace skiprock::net
