// Sessions and approval: connections opening and closing, the connect request, the approval
// callback and its answer, refusals and the approval deadline.
#include <algorithm>
#include <random>
#include <utility>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/netcode/call_routing.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

// A server files each new connection under a fresh client id and waits for its request. A client
// files the connection under kServerClientId, already awaiting the answer, because it sends its
// own request right here.
void NetworkManager::Impl::Opened(ConnectionId connection) {
  if (m.IsServer()) {
    const ClientId id = sessions.NextClientId();
    Peer& peer = sessions.Open(id, connection, PeerState::AwaitingRequest, Now());
    peer.malformedBudget = m.settings_.malformedBurst;
    peer.malformedAt = Now();
    engine::Log::Info("netcode: connection {} opened; it is client {} until approved or refused", connection, id);
    return;
  }
  if (sessions.Find(kServerClientId) != nullptr) {
    m.transport_->Disconnect(connection);  // one server is enough
    return;
  }
  Peer& server = sessions.Open(kServerClientId, connection, PeerState::AwaitingAnswer, Now());
  server.malformedBudget = m.settings_.malformedBurst;
  server.malformedAt = Now();
  SendConnectRequest(server);
}

// Exactly one kind of credential goes out: the resume token while a dropped session is being taken
// up again, otherwise the join token from the settings. HandleConnectRequest tells the two cases
// apart by whether a resume token is present.
void NetworkManager::Impl::SendConnectRequest(Peer& server) {
  const NetworkManager::Settings& s = m.settings_;
  msg::ConnectRequest request{s.protocolVersion, s.connectionData};
  if (reconnecting) {
    request.resumeToken = clientToken;  // proof enough on its own
  } else {
    request.joinToken = s.joinToken;
  }
  request.displayName = s.displayName;
  request.spectator = s.spectator;
  SendNow(server, msg::Encode(std::move(request)));
}

// On a server a close either puts the session on hold or ends it. On a client it leads to another
// connection attempt or to failure, after the events already received have been published.
void NetworkManager::Impl::Closed(ConnectionId connection, DisconnectReason reason) {
  Peer* peer = sessions.ByConnection(connection);
  if (m.IsServer()) {
    if (peer == nullptr) return;
    // The id, the approval flag and the hold decision are all read before sessions.Close, which
    // destroys the entry `peer` points to.
    const ClientId id = peer->clientId;
    const bool wasApproved = peer->approved;
    // A session that was cut off or refused is not held; one that merely dropped is.
    const bool hold =
        peer->state == PeerState::Approved && m.settings_.resumeGraceSeconds > 0.0f && peer->resumeToken.has_value();
    engine::Log::Info("netcode: client {} disconnected ({})", id, ToString(reason));
    if (hold) {
      held[id] = HeldSession{*peer->resumeToken, Now()};
      // The table entry goes even though the session is held: `held` keeps just the token and the
      // time of the loss. The spawned objects stay until the client resumes or ReleaseHeld runs.
      sessions.Close(id);
      engine::Log::Info("netcode: client {}'s session is held for {} s", id, m.settings_.resumeGraceSeconds);
      Notify(PendingEvent::Kind::Suspended, id);
      return;
    }
    sessions.Close(id);
    // A client that was not approved got no player object and no Connected event, so there is
    // nothing to despawn or announce.
    if (!wasApproved) return;
    ReleaseHeld(id);
    return;
  }
  // A connect that failed has no table entry, so it must get past this check; any other close of
  // an unknown connection is ignored.
  if (peer == nullptr && reason != DisconnectReason::ConnectFailed) return;
  // What the server sent before its close (its last changes, the match result) may have come in
  // the same receive loop and still wait to be published: the game hears of it first, as it would
  // have had the close come a frame later. Game code may stop the layer itself meanwhile.
  PendingEvent e;
  while (events.Next(e)) Publish(e);
  if (!m.IsListening()) return;
  // A failed reconnect attempt comes through here as well: BeginReconnect then schedules the next
  // one, and FailClient is not reached.
  if (BeginReconnect()) return;
  if (reason == DisconnectReason::ConnectFailed) {
    engine::Log::Warn("netcode: could not connect to {}:{}", m.settings_.connectAddress, m.settings_.connectPort);
    FailClient("no answer");
  } else {
    engine::Log::Warn("netcode: the connection to the server ended ({})", ToString(reason));
    FailClient(clientSynced ? "the connection to the server was lost" : "no answer");
  }
}

// Ends a session for good, whether it was held or not; erasing an id that is absent from `held`
// does nothing. The despawns are posted as events and not done here, so `spawned` does not change
// while the loop walks it, and Disconnected is notified after them.
void NetworkManager::Impl::ReleaseHeld(ClientId id) {
  held.erase(id);
  // Its objects go, then the game hears of it.
  for (auto& [objectId, object] : spawned) {
    if (object->owner_ != id) continue;
    PendingEvent e;
    e.kind = PendingEvent::Kind::DespawnOwned;
    e.client = id;
    e.object = object;
    events.Post(std::move(e));
  }
  Notify(PendingEvent::Kind::Disconnected, id);
}

void NetworkManager::Impl::ExpireHeldSessions() {
  if (held.empty()) return;
  const float now = Now();
  // The ids are collected first because ReleaseHeld erases from `held`, which would invalidate the
  // iterator of a loop over it.
  std::vector<ClientId> expired;
  for (const auto& [id, session] : held) {
    if (now - session.lostAt > m.settings_.resumeGraceSeconds) expired.push_back(id);
  }
  for (ClientId id : expired) {
    engine::Log::Info("netcode: client {} did not come back within {} s", id, m.settings_.resumeGraceSeconds);
    ++expiredHolds;
    ReleaseHeld(id);
  }
}

// Takes a request through version, full decoding, data size and then credentials. A valid resume
// token leads straight to Resume without the join check or the approval callback; other requests
// are queued as an Approve event. The state check at the top lets one request per connection
// through, since each outcome past decoding and refusal moves the peer out of AwaitingRequest.
void NetworkManager::Impl::HandleConnectRequest(Peer& peer, std::span<const uint8_t> body) {
  if (peer.state != PeerState::AwaitingRequest) return Drop(&peer, "a connect request", "the connection asked already");
  // The version first: a client of another layout is told so rather than dropped.
  uint32_t version = 0;
  if (!msg::ConnectRequest::ReadVersion(body, version)) return Drop(&peer, "a connect request", "malformed");
  if (version != m.settings_.protocolVersion) {
    engine::Log::Warn("netcode: client {} speaks protocol version {}, this server {}", peer.clientId, version,
                      m.settings_.protocolVersion);
    return Refuse(peer, RefusalReason::ProtocolVersion,
                  fmt::format("protocol version mismatch: server {}, client {}", m.settings_.protocolVersion, version));
  }
  msg::ConnectRequest request;
  if (!msg::Read(body, request)) return Drop(&peer, "a connect request", "malformed");
  if (request.connectionData.size() > protocol::kMaxConnectionDataBytes)
    return Refuse(peer, RefusalReason::ConnectionData, "connection data too large");
  // Set before the resume branch, so that Rebind carries it over to the resumed entry.
  peer.compress = true;  // it speaks this version
  if (request.resumeToken) {
    const ClientId session = SessionOfToken(*request.resumeToken);
    // Zero means no match; it cannot be mistaken for a remote client, whose ids are handed out
    // from 1 upward.
    if (session == 0) {
      engine::Log::Info("netcode: client {} presented a resume token that names no session", peer.clientId);
      return Refuse(peer, RefusalReason::UnknownResumeToken, "resume token refused");
    }
    return Resume(peer, session);
  }
  if (joinCheck) {
    std::string refusal;
    Guarded("the join check", [&] { refusal = joinCheck(peer.clientId, request.joinToken); });
    if (!refusal.empty()) {
      engine::Log::Info("netcode: client {} refused: {}", peer.clientId, refusal);
      return Refuse(peer, RefusalReason::JoinToken, refusal);
    }
  }
  peer.state = PeerState::AwaitingAnswer;
  // The ticket ties a later answer to this very request: Answer ignores one whose ticket is not
  // the peer's current ticket.
  peer.approvalTicket = nextTicket++;
  // Approving spawns the player object, whose spawn hooks are game code: after the loop.
  PendingEvent e;
  e.kind = PendingEvent::Kind::Approve;
  e.client = peer.clientId;
  e.ticket = peer.approvalTicket;
  events.Post(e, body);
}

// Searches the held sessions and also the live approved ones, so a client can come back before the
// server has noticed that its old connection died. Neither loop stops at a match, and the result
// is 0 when nothing matches.
ClientId NetworkManager::Impl::SessionOfToken(const ResumeToken& token) const {
  // Compared in full every time, so that the time taken says nothing about a near miss.
  const auto same = [&](const ResumeToken& other) {
    uint8_t diff = 0;
    // Differences pile up in `diff`: equal bytes add nothing, while 0x5A against 0x58 leaves bit
    // 0x02 set, and no later byte can clear it.
    for (size_t i = 0; i < token.size(); ++i) diff |= static_cast<uint8_t>(token[i] ^ other[i]);
    return diff == 0;
  };
  ClientId found = 0;
  for (const auto& [id, session] : held) {
    if (same(session.token)) found = id;
  }
  for (const auto& [id, peer] : sessions.peers()) {
    if (peer.state == PeerState::Approved && peer.resumeToken && same(*peer.resumeToken)) found = id;
  }
  return found;
}

void NetworkManager::Impl::IssueResumeToken(Peer& peer) {
  // Written as a negation so that a NaN grace period also counts as none. A peer left without a
  // token is not held when its connection drops.
  if (!(m.settings_.resumeGraceSeconds > 0.0f)) return;
  ResumeToken token{};
  std::random_device source;  // the system's entropy (/dev/urandom)
  // Each draw fills four bytes, so the token's size has to be a multiple of four or the inner loop
  // would write past its end.
  for (size_t i = 0; i < token.size(); i += 4) {
    const uint32_t bits = source();
    // Lowest byte first: bits of 0x11223344 become 44 33 22 11.
    for (size_t k = 0; k < 4; ++k) token[i + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  peer.resumeToken = token;
}

// Gives the session `client` to the connection that presented its token, then sends the whole
// state again. `newcomer` dangles after Rebind, which moves its entry to the old id; everything
// from there on uses the returned `peer`.
void NetworkManager::Impl::Resume(Peer& newcomer, ClientId client) {
  // One connection per session: a connection still bound to it (a phone that changed networks
  // before the old path timed out) gives way to the new one.
  if (Peer* old = sessions.Find(client); old != nullptr) {
    engine::Log::Info("netcode: client {}'s session moves to a new connection", client);
    m.transport_->Disconnect(old->connection);
    // Rebind needs the id to be free. Closing the entry also unbinds the old connection, so when
    // the transport later reports its end, Closed finds no peer and leaves the resumed session
    // alone.
    sessions.Close(client);
  }
  held.erase(client);
  Peer& peer = sessions.Rebind(newcomer.clientId, client);
  peer.state = PeerState::Approved;
  peer.approved = true;
  m.transport_->Trust(peer.connection);
  // A new token replaces the one just presented, which from then on names no session.
  IssueResumeToken(peer);
  // The mark is taken before the messages below are added: earlier log entries are not meant for
  // this connection, as the spawns already carry the current state.
  peer.from = outbox.Mark();
  const auto graceMs = static_cast<uint32_t>(m.settings_.resumeGraceSeconds * 1000.0f);
  size_t resync = 0;
  const auto add = [&](std::vector<uint8_t> message) {
    resync += message.size();
    outbox.AddMessage(std::move(message), client);
  };
  // The approval has to come first and the sync end last: the client drops a sync end that arrives
  // before it is approved.
  add(msg::Encode(msg::Approved{client, peer.resumeToken ? graceMs : 0, peer.resumeToken.value_or(ResumeToken{})}));
  for (auto& [id, object] : spawned) add(SpawnMessage(*object));
  add(msg::Encode(msg::SyncDone{}));
  ++resumes;
  engine::Log::Info("netcode: client {} resumed its session ({} objects, {} bytes before compression)", client,
                    spawned.size(), resync);
  Notify(PendingEvent::Kind::Resumed, client);
}

// Puts the request to the game's callback, which may answer at once or much later. Each answer
// lands in an ApprovalBox, and TakeAnswers acts on it from the layer's own flow, so the callback
// itself never changes a session.
void NetworkManager::Impl::AskApproval(ApprovalRequest request, uint64_t ticket) {
  const ClientId client = request.clientId;
  if (!approval) {
    // Without a callback every client is approved, with a player object when there is a template.
    Answer(client, ticket, {true, playerTemplate != nullptr, ""});
    return;
  }
  auto box = std::make_shared<ApprovalBox>();
  box->client = client;
  box->ticket = ticket;
  approvals.push_back(box);
  // The answer only fills in the box: it may come at any time, from anywhere, even after the
  // layer is gone.
  std::weak_ptr<ApprovalBox> weak = box;
  ApprovalAnswer answer = [weak](ApprovalResponse response) {
    auto b = weak.lock();
    // The first answer counts; later calls are ignored.
    if (!b || b->answered) return;
    b->answered = true;
    b->response = std::move(response);
  };
  bool threw = false;
  Guarded("the connection approval callback", [&] {
    try {
      approval(std::as_const(request), answer);
    } catch (...) {
      // The throw is noted here and passed on to Guarded, so the code below can still turn it into
      // a refusal.
      threw = true;
      throw;
    }
  });
  // An answer given before the throw stands. Without one the client is refused now and need not
  // wait for the approval deadline.
  if (threw && !box->answered) {
    box->answered = true;
    box->response = {false, false, "approval failed"};
  }
  // A callback that answered during the call is served right away.
  TakeAnswers();
}

void NetworkManager::Impl::TakeAnswers() {
  while (true) {
    // The search starts from the beginning each round, because acting on an answer can run game
    // code that changes `approvals` and would invalidate a kept iterator.
    auto it = std::find_if(approvals.begin(), approvals.end(), [](const auto& b) { return b->answered; });
    if (it == approvals.end()) return;
    // Copying the shared pointer keeps the box alive after its entry is erased.
    const std::shared_ptr<ApprovalBox> box = *it;
    approvals.erase(it);
    if (box->client == kServerClientId) {
      ApproveHostClient(std::move(box->response));
    } else {
      Answer(box->client, box->ticket, std::move(box->response));
    }
    if (!m.IsListening()) return;
  }
}

// Completes or refuses a pending request. An approved client is sent its approval, the existing
// spawns, its player object if wanted, and then the sync end; Connected is notified last.
void NetworkManager::Impl::Answer(ClientId client, uint64_t ticket, ApprovalResponse response) {
  Peer* found = sessions.Find(client);
  if (!m.IsServer() || found == nullptr) return;
  Peer& peer = *found;
  // Late answers end here: a peer refused by the deadline is Closing by then, and one already
  // answered has left AwaitingAnswer.
  if (peer.state != PeerState::AwaitingAnswer || peer.approvalTicket != ticket) return;
  peer.approvalTicket = 0;
  if (!response.approved) {
    const std::string reason = response.reason.empty() ? "not approved" : response.reason;
    engine::Log::Info("netcode: client {} refused: {}", client, reason);
    Refuse(peer, RefusalReason::NotApproved, reason);
    return;
  }
  peer.state = PeerState::Approved;
  peer.approved = true;
  m.transport_->Trust(peer.connection);
  IssueResumeToken(peer);
  // What was logged before now is in the spawns below.
  peer.from = outbox.Mark();
  const auto graceMs = static_cast<uint32_t>(m.settings_.resumeGraceSeconds * 1000.0f);
  outbox.AddMessage(
      msg::Encode(msg::Approved{client, peer.resumeToken ? graceMs : 0, peer.resumeToken.value_or(ResumeToken{})}),
      client);
  for (auto& [id, object] : spawned) outbox.AddMessage(SpawnMessage(*object), client);
  if (response.createPlayerObject) SpawnPlayerFor(client);
  // The lookup is repeated by id because `peer` would dangle if the entry was closed during the
  // spawn.
  if (sessions.Find(client) == nullptr) return;  // a spawn hook closed it
  outbox.AddMessage(msg::Encode(msg::SyncDone{}), client);
  engine::Log::Info("netcode: client {} approved", client);
  Notify(PendingEvent::Kind::Connected, client);
}

// The host's own client has no connection to trust, no token and no spawns to receive, so approval
// comes down to a flag and perhaps a player object. The check at the top drops a second answer, or
// one that comes after the role has changed.
void NetworkManager::Impl::ApproveHostClient(ApprovalResponse response) {
  if (m.role_ != Role::Host || hostClientConnected) return;
  if (!response.approved) {
    engine::Log::Warn("netcode: the host's own client was refused: {}", response.reason);
    // A refused host client takes the whole session down, as the host cannot run without it.
    TearDown(false);
    Notify(PendingEvent::Kind::Disconnected, kServerClientId);
    return;
  }
  hostClientConnected = true;
  if (response.createPlayerObject) SpawnPlayerFor(kServerClientId);
  if (!m.IsListening()) return;  // a spawn hook stopped it
  Notify(PendingEvent::Kind::Connected, kServerClientId);
}

// Records the id, token and grace period the server assigned. On a reconnect it first clears away
// the old session's objects, because the server sends all of them again.
void NetworkManager::Impl::HandleApproved(Peer& peer, std::span<const uint8_t> body) {
  if (clientApproved) return Drop(&peer, "an approval", "repeated");
  msg::Approved approved;
  if (!msg::Read(body, approved)) return Drop(&peer, "an approval", "malformed");
  if (reconnecting) {
    // The whole state follows: the copies of the old session go first (what the server sent in
    // the gap is in the new spawns, so nothing is applied twice).
    PendingEvent e;
    while (events.Next(e)) Publish(e);
    if (!m.IsListening()) return;
    DespawnEverything();
    forgotten.clear();
    despawnArrived.clear();
    // Cleared here, so from now on CheckClientConnection applies the ordinary sync deadline until
    // the sync end arrives.
    reconnecting = false;
    engine::Log::Info("netcode: the server took up this client's session again as client {}", approved.clientId);
  }
  m.localClientId_ = approved.clientId;
  clientApproved = true;
  peer.compress = true;
  clientToken = approved.resumeToken;
  // The server's grace in seconds, scaled: 30000 ms with a graceScale of 0.9 gives 27 s.
  // CheckClientConnection stops reconnecting once this much time has passed since the loss.
  clientGraceSeconds = static_cast<float>(approved.resumeGraceMs) / 1000.0f * m.settings_.graceScale;
  engine::Log::Info("netcode: approved by the server as client {}", approved.clientId);
}

void NetworkManager::Impl::HandleRefused(std::span<const uint8_t> body) {
  msg::Refused refused;
  if (!msg::Read(body, refused)) refused.reason = "(unreadable reason)";
  engine::Log::Warn("netcode: the server refused the connection: {}", refused.reason.value_or(""));
  // A refusal is final even during a reconnect: no further attempt is scheduled.
  reconnecting = false;
  FailClient(refused.reason.value_or("refused"));
}

void NetworkManager::Impl::HandleSyncDone(Peer& peer, std::span<const uint8_t> body) {
  msg::SyncDone done;
  if (!msg::Read(body, done) || clientSynced || !clientApproved)
    return Drop(&peer, "a sync end", "repeated, early or malformed");
  clientSynced = true;
  // StartAttempt alone raises `attempts`, so a value above zero means this sync ends a reconnect.
  // It is reset below so that the next loss starts again with the shortest delay.
  const bool resumed = attempts > 0;
  attempts = 0;
  attemptInFlight = false;
  if (resumed) return;  // the game saw this client connected already
  Notify(PendingEvent::Kind::Connected, m.localClientId_);
}

// ---------------------------------------------------------------- the client's own connection

bool NetworkManager::Impl::BeginReconnect() {
  // Requires a grace period from the server, the reconnect setting, and either a finished sync or
  // a reconnect already under way. A first connection that fails before its sync is therefore not
  // retried.
  const bool sessionHeld = clientGraceSeconds > 0.0f && m.settings_.reconnect && (clientSynced || reconnecting);
  if (!sessionHeld) return false;
  sessions.Close(kServerClientId);
  clientApproved = false;
  clientSynced = false;
  outbox.Reset();
  // The time of the loss is set once per outage, so failed attempts all count against the same
  // grace period and cannot extend it.
  if (!reconnecting) {
    reconnecting = true;
    lostAt = Now();
    attempts = 0;
    engine::Log::Warn("netcode: the connection to the server dropped; reconnecting for up to {} s", clientGraceSeconds);
  }
  ScheduleAttempt();
  return true;
}

void NetworkManager::Impl::ScheduleAttempt() {
  attemptInFlight = false;
  // The wait doubles with each attempt made: 0.5 s after none, then 1 s, 2 s, and 4 s from the
  // third on. Capping the exponent at 3 also keeps the shift in range however many attempts there
  // are.
  const float delay = std::min(0.5f * static_cast<float>(1 << std::min(attempts, 3)), 4.0f);
  nextAttemptAt = Now() + delay;
}

void NetworkManager::Impl::StartAttempt() {
  // Counted before the connect, so a first attempt that fails at once is followed by a wait of 1
  // s, not 0.5 s.
  ++attempts;
  attemptInFlight = true;
  attemptStartedAt = Now();
  // A fresh socket each time: the old path may be the one that broke.
  m.transport_->Shutdown();
  engine::Log::Info("netcode: reconnecting to {}:{} (attempt {})", m.settings_.connectAddress, m.settings_.connectPort,
                    attempts);
  if (!m.transport_->Connect(m.settings_.connectAddress, m.settings_.connectPort)) ScheduleAttempt();
}

// Watches the client's deadlines. While reconnecting, the grace period comes first, then the start
// of a due attempt, then the limit on a running one. On a first connection, running out of time
// fails the client for good.
void NetworkManager::Impl::CheckClientConnection() {
  const float now = Now();
  const Peer* server = sessions.Find(kServerClientId);
  if (reconnecting) {
    if (now - lostAt >= clientGraceSeconds) {
      engine::Log::Warn("netcode: the server's session could not be taken up again within {} s", clientGraceSeconds);
      reconnecting = false;
      return FailClient("the connection to the server was lost");
    }
    if (!attemptInFlight) {
      if (now >= nextAttemptAt) StartAttempt();
      return;
    }
    const float limit = server == nullptr ? m.settings_.connectTimeoutSeconds : m.settings_.syncTimeoutSeconds;
    // Two phases with separate clocks: until the connection opens, the connect timeout runs from
    // the attempt's start; afterwards the sync timeout runs from the moment it opened. Running
    // over either one ends this attempt, not the reconnect.
    if (!clientSynced && now - (server == nullptr ? attemptStartedAt : server->connectedAt) > limit) {
      sessions.Close(kServerClientId);
      clientApproved = false;
      ScheduleAttempt();
    }
    return;
  }
  if (clientSynced) return;
  if (server == nullptr && now - attemptStartedAt > m.settings_.connectTimeoutSeconds) {
    engine::Log::Warn("netcode: no answer from {}:{} within {} s", m.settings_.connectAddress, m.settings_.connectPort,
                      m.settings_.connectTimeoutSeconds);
    return FailClient("no answer");
  }
  if (server != nullptr && now - server->connectedAt > m.settings_.syncTimeoutSeconds) {
    engine::Log::Warn("netcode: the server did not admit this client within {} s", m.settings_.syncTimeoutSeconds);
    return FailClient("no answer");
  }
}

void NetworkManager::Impl::FailClient(const std::string& reason) {
  lastFailure = reason;
  ++failures;
  TearDown(true);
}

// Sends the reason ahead of the disconnect. The entry stays in the table as Closing until the
// transport reports the close and Closed removes it; CheckApprovalTimeouts calls this while
// looping over the peers and relies on nothing being erased.
void NetworkManager::Impl::Refuse(Peer& peer, RefusalReason why, const std::string& reason) {
  ++refusals[static_cast<size_t>(why)];
  SendNow(peer, msg::Encode(msg::Refused{reason}));
  m.transport_->Disconnect(peer.connection);
  peer.state = PeerState::Closing;
}

void NetworkManager::Impl::CheckApprovalTimeouts() {
  const float now = Now();
  for (auto& [id, peer] : sessions.peers()) {
    if (peer.state != PeerState::AwaitingRequest && peer.state != PeerState::AwaitingAnswer) continue;
    // A connection that has not even asked holds a slot for nothing: it gets the shorter deadline.
    const float deadline = peer.state == PeerState::AwaitingRequest
                               ? std::min(m.settings_.requestTimeoutSeconds, m.settings_.approvalTimeoutSeconds)
                               : m.settings_.approvalTimeoutSeconds;
    // Both deadlines run from the opening of the connection, so time spent before asking is taken
    // from the time for approval. With 5 s for the request and 30 s for approval, a silent
    // connection is refused after 5 s and an unanswered one after 30 s.
    if (now - peer.connectedAt <= deadline) continue;
    engine::Log::Warn("netcode: client {} did not complete its approval within {} s", id, deadline);
    Refuse(peer, RefusalReason::ApprovalTimeout, "approval timed out");
  }
}

// A missing template, a template without a NetworkObject or a failed spawn leaves the client
// approved but without a player object.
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
  // A spawn that was turned down leaves the instance to this method, which destroys it so that it
  // does not linger in the world.
  if (!m.SpawnObject(*object, client, true)) m.world_.Destroy(root);
}

}  // namespace skiprock::net
