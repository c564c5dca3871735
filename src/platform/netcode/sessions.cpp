// Sessions and approval: connections opening and closing, the connect request, the approval
// callback and its answer, refusals and the approval deadline.
#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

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
  SendNow(server, msg::Encode(msg::ConnectRequest{m.settings_.protocolVersion, m.settings_.connectionData}));
}

void NetworkManager::Impl::Closed(ConnectionId connection, DisconnectReason reason) {
  Peer* peer = sessions.ByConnection(connection);
  if (m.IsServer()) {
    if (peer == nullptr) return;
    const ClientId id = peer->clientId;
    const bool wasApproved = peer->approved;
    engine::Log::Info("netcode: client {} disconnected ({})", id, ToString(reason));
    sessions.Close(id);
    if (!wasApproved) return;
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
    return;
  }
  if (peer == nullptr && reason != DisconnectReason::ConnectFailed) return;
  if (reason == DisconnectReason::ConnectFailed) {
    engine::Log::Warn("netcode: could not connect to {}:{}", m.settings_.connectAddress, m.settings_.connectPort);
  } else {
    engine::Log::Warn("netcode: the connection to the server ended ({})", ToString(reason));
  }
  // What the server sent before its close (its last changes, the match result) may have come in
  // the same receive loop and still wait to be published: the game hears of it first, as it would
  // have had the close come a frame later. Game code may stop the layer itself meanwhile.
  PendingEvent e;
  while (events.Next(e)) Publish(e);
  if (m.IsListening()) TearDown(true);
}

void NetworkManager::Impl::HandleConnectRequest(Peer& peer, std::span<const uint8_t> body) {
  if (peer.state != PeerState::AwaitingRequest) return Drop(&peer, "a connect request", "the connection asked already");
  msg::ConnectRequest request;
  if (!msg::Read(body, request)) return Drop(&peer, "a connect request", "malformed");
  if (request.connectionData.size() > protocol::kMaxConnectionDataBytes)
    return Refuse(peer, "connection data too large");
  if (request.protocolVersion != m.settings_.protocolVersion) {
    engine::Log::Warn("netcode: client {} speaks protocol version {}, this server {}", peer.clientId,
                      request.protocolVersion, m.settings_.protocolVersion);
    return Refuse(peer, fmt::format("protocol version mismatch: server {}, client {}", m.settings_.protocolVersion,
                                    request.protocolVersion));
  }
  peer.state = PeerState::AwaitingAnswer;
  peer.compress = true;  // it speaks this version
  peer.approvalTicket = nextTicket++;
  // Approving spawns the player object, whose spawn hooks are game code: after the loop.
  PendingEvent e;
  e.kind = PendingEvent::Kind::Approve;
  e.client = peer.clientId;
  e.ticket = peer.approvalTicket;
  events.Post(e, request.connectionData);
}

void NetworkManager::Impl::AskApproval(ClientId client, uint64_t ticket, std::vector<uint8_t> payload) {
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
    if (!b || b->answered) return;
    b->answered = true;
    b->response = std::move(response);
  };
  const ApprovalRequest request{std::move(payload), client};
  bool threw = false;
  Guarded("the connection approval callback", [&] {
    try {
      approval(request, answer);
    } catch (...) {
      threw = true;
      throw;
    }
  });
  if (threw && !box->answered) {
    box->answered = true;
    box->response = {false, false, "approval failed"};
  }
  TakeAnswers();
}

void NetworkManager::Impl::TakeAnswers() {
  while (true) {
    auto it = std::find_if(approvals.begin(), approvals.end(), [](const auto& b) { return b->answered; });
    if (it == approvals.end()) return;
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

void NetworkManager::Impl::Answer(ClientId client, uint64_t ticket, ApprovalResponse response) {
  Peer* found = sessions.Find(client);
  if (!m.IsServer() || found == nullptr) return;
  Peer& peer = *found;
  if (peer.state != PeerState::AwaitingAnswer || peer.approvalTicket != ticket) return;
  peer.approvalTicket = 0;
  if (!response.approved) {
    const std::string reason = response.reason.empty() ? "not approved" : response.reason;
    engine::Log::Info("netcode: client {} refused: {}", client, reason);
    Refuse(peer, reason);
    return;
  }
  peer.state = PeerState::Approved;
  peer.approved = true;
  // What was logged before now is in the spawns below.
  peer.from = outbox.Mark();
  outbox.AddMessage(msg::Encode(msg::Approved{client}), client);
  for (auto& [id, object] : spawned) outbox.AddMessage(SpawnMessage(*object), client);
  if (response.createPlayerObject) SpawnPlayerFor(client);
  if (sessions.Find(client) == nullptr) return;  // a spawn hook closed it
  outbox.AddMessage(msg::Encode(msg::SyncDone{}), client);
  engine::Log::Info("netcode: client {} approved", client);
  Notify(PendingEvent::Kind::Connected, client);
}

void NetworkManager::Impl::ApproveHostClient(ApprovalResponse response) {
  if (m.role_ != Role::Host || hostClientConnected) return;
  if (!response.approved) {
    engine::Log::Warn("netcode: the host's own client was refused: {}", response.reason);
    TearDown(false);
    Notify(PendingEvent::Kind::Disconnected, kServerClientId);
    return;
  }
  hostClientConnected = true;
  if (response.createPlayerObject) SpawnPlayerFor(kServerClientId);
  if (!m.IsListening()) return;  // a spawn hook stopped it
  Notify(PendingEvent::Kind::Connected, kServerClientId);
}

void NetworkManager::Impl::HandleApproved(Peer& peer, std::span<const uint8_t> body) {
  if (clientApproved) return Drop(&peer, "an approval", "repeated");
  msg::Approved approved;
  if (!msg::Read(body, approved)) return Drop(&peer, "an approval", "malformed");
  m.localClientId_ = approved.clientId;
  clientApproved = true;
  peer.compress = true;
  engine::Log::Info("netcode: approved by the server as client {}", approved.clientId);
}

void NetworkManager::Impl::HandleRefused(std::span<const uint8_t> body) {
  msg::Refused refused;
  if (!msg::Read(body, refused)) refused.reason = "(unreadable reason)";
  engine::Log::Warn("netcode: the server refused the connection: {}", refused.reason.value_or(""));
  TearDown(true);
}

void NetworkManager::Impl::HandleSyncDone(Peer& peer, std::span<const uint8_t> body) {
  msg::SyncDone done;
  if (!msg::Read(body, done) || clientSynced) return Drop(&peer, "a sync end", "repeated or malformed");
  clientSynced = true;
  Notify(PendingEvent::Kind::Connected, m.localClientId_);
}

void NetworkManager::Impl::Refuse(Peer& peer, const std::string& reason) {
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
    if (now - peer.connectedAt <= deadline) continue;
    engine::Log::Warn("netcode: client {} did not complete its approval within {} s", id, deadline);
    Refuse(peer, "approval timed out");
  }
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

}  // namespace skiprock::net
