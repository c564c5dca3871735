// Packets: out (one per connection per send, split at the packet limit, compressed when that pays)
// and in (decompressed, split into messages and handed to the part that reads each kind).
#include <algorithm>

#include "platform/engine/log.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

using protocol::MessageType;

std::string NetworkManager::Impl::From(const Peer* peer) const {
  if (peer == nullptr) return "this host";
  if (m.IsServer()) return fmt::format("client {}", peer->clientId);
  return "the server";
}

Peer* NetworkManager::Impl::Sender(ClientId from) {
  return m.IsServer() && from == kServerClientId ? nullptr : sessions.Find(from);
}

bool NetworkManager::Impl::CountDrop(Peer* peer) {
  if (peer == nullptr) return true;
  ++peer->counters.dropped;
  if (peer->cut) return false;
  // A peer may send a few malformed messages (a version skew, a bug); one that keeps doing it is
  // cut off, so that garbage cannot keep the receive loop busy.
  const float now = Now();
  peer->malformedBudget = std::min(m.settings_.malformedBurst,
                                   peer->malformedBudget + (now - peer->malformedAt) * m.settings_.malformedPerSecond);
  peer->malformedAt = now;
  peer->malformedBudget -= 1.0f;
  if (peer->malformedBudget >= 0.0f) return true;
  peer->cut = true;
  engine::Log::Warn("netcode: {} sent too many malformed messages ({} dropped); disconnecting", From(peer),
                    peer->counters.dropped);
  return true;
}

void NetworkManager::Impl::CutOffIfFlagged(ClientId client) {
  Peer* peer = sessions.Find(client);
  if (peer == nullptr || !peer->cut || peer->state == PeerState::Closing) return;
  if (m.IsServer()) {
    Refuse(*peer, "too many malformed messages");
  } else {
    TearDown(true);
  }
}

// ---------------------------------------------------------------- out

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
  // Connections approved before a send all get the same packet: it is compressed once.
  if (std::equal(packet.begin(), packet.end(), packedFrom.begin(), packedFrom.end())) return !packed.empty();
  packedFrom.assign(packet.begin(), packet.end());
  packed.clear();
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
    for (auto& [id, peer] : sessions.peers()) {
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
  } else if (Peer* server = sessions.Find(kServerClientId); server != nullptr && clientApproved && !outbox.Empty()) {
    outbox.Build(0, kServerClientId, MessageType::Calls, {}, built);
    SendPackets(*server, built);
  }
  outbox.ClearLog();
  if (m.transport_) m.transport_->Flush();
}

// ---------------------------------------------------------------- in

void NetworkManager::Impl::HandleTransportEvent(TransportEvent& e) {
  switch (e.type) {
    case TransportEvent::Type::Connected: return Opened(e.connection);
    case TransportEvent::Type::Data: {
      Peer* peer = sessions.ByConnection(e.connection);
      if (peer == nullptr) return;
      peer->counters.bytesIn += e.data.size();
      return HandlePacket(*peer, e.data);
    }
    case TransportEvent::Type::Disconnected: return Closed(e.connection, e.reason);
  }
}

void NetworkManager::Impl::HandlePacket(Peer& peer, std::span<const uint8_t> packet) {
  if (peer.cut) return;
  if (packet.size() > protocol::kMaxPacketBytes) {
    Drop(&peer, "a packet", "{} bytes is over the limit", packet.size());
    return CutOffIfFlagged(peer.clientId);
  }
  if (!packet.empty() && packet[0] == protocol::kCompressedPacket) {
    Reader r(packet.subspan(1));
    uint32_t size = 0;
    std::span<const uint8_t> coded;
    if (!r.ReadVarU32(size) || size == 0 || size > protocol::kMaxPacketBytes || !r.ReadBytes(r.remaining(), coded) ||
        !coder.Decompress(coded, size, unpacked) || unpacked.size() != size ||
        unpacked[0] == protocol::kCompressedPacket) {
      Drop(&peer, "a compressed packet", "it does not decompress");
      return CutOffIfFlagged(peer.clientId);
    }
    const std::vector<uint8_t> inner = std::move(unpacked);
    unpacked.clear();
    HandlePacket(peer, inner);
    return;
  }
  const ClientId client = peer.clientId;
  const size_t end = msg::ForEachMessage(packet, [&](const msg::Frame& frame, size_t) {
    ++peer.counters.messagesIn;
    HandleMessage(peer, frame.type, frame.body);
    // A refusal, a peer cut off, or the connection that went: nothing more from this packet counts.
    return m.IsListening() && sessions.Find(client) == &peer && peer.state != PeerState::Closing && !peer.cut;
  });
  if (end < packet.size() && m.IsListening() && sessions.Find(client) == &peer && !peer.cut)
    Drop(&peer, "the rest of a packet", "broken message framing");
  if (m.IsListening()) CutOffIfFlagged(client);
}

void NetworkManager::Impl::HandleMessage(Peer& peer, uint8_t type, std::span<const uint8_t> body) {
  if (type < protocol::kFirstMessageType || type > protocol::kLastMessageType) {
    Drop(&peer, "a message of unknown type", "type {} is not part of the protocol", type);
    return;
  }
  const auto t = static_cast<MessageType>(type);
  if (m.IsServer()) {
    if (peer.state == PeerState::Closing) return;  // it is being closed; nothing counts
    switch (t) {
      case MessageType::ConnectRequest: return HandleConnectRequest(peer, body);
      case MessageType::CallIndex: return HandleCallIndex(peer, body);
      case MessageType::Calls:
        if (peer.state != PeerState::Approved) return Drop(&peer, "a server call", "not approved yet");
        return HandleRecords(peer, body);
      default: return Drop(&peer, msg::NameWithArticle(type), "not accepted from a client");
    }
  }
  // A call index may come first: a connection approved after calls were made is told the indexes
  // in front of its approval.
  if (!clientApproved && t != MessageType::Approved && t != MessageType::Refused && t != MessageType::CallIndex)
    return Drop(&peer, msg::NameWithArticle(type), "not approved yet");
  switch (t) {
    case MessageType::Approved: return HandleApproved(peer, body);
    case MessageType::Refused: return HandleRefused(body);
    case MessageType::SyncDone: return HandleSyncDone(peer, body);
    case MessageType::Spawn: return HandleSpawn(peer, body);
    case MessageType::Despawn: return HandleDespawn(peer, body);
    case MessageType::Update: return HandleRecords(peer, body);
    case MessageType::CallIndex: return HandleCallIndex(peer, body);
    default: return Drop(&peer, msg::NameWithArticle(type), "not accepted from the server");
  }
}

void NetworkManager::Impl::HandleRecords(Peer& peer, std::span<const uint8_t> body) {
  const char* what = m.IsServer() ? "a server call" : "an update";
  msg::ObjectRecords message;
  if (!msg::Read(body, message)) return Drop(&peer, what, "truncated");
  const bool framed = msg::ForEachRecord(message.records, [&](NetworkObjectId id, std::span<const uint8_t> items) {
    HandleRecord(peer, id, items);
    return true;
  });
  if (!framed) Drop(&peer, what, "a record does not decode");
}

void NetworkManager::Impl::HandleRecord(Peer& peer, NetworkObjectId id, std::span<const uint8_t> items) {
  const bool atServer = m.IsServer();
  const char* what = atServer ? "a server call" : "an update";
  NetworkObject* object = Addressed(id);
  if (object == nullptr) {
    // News of a copy the game removed itself is expected: ignored.
    if (!forgotten.contains(id)) Drop(&peer, what, "unknown object id {}", id);
    return;
  }
  msg::ForEachItem(items, [&](const msg::Item& item) {
    if (item.behaviour >= object->behaviours_.size() || object->behaviours_[item.behaviour] == nullptr) {
      Drop(&peer, what, "object {} has no replicated component {}", id, item.behaviour);
      return true;
    }
    NetworkBehaviour& behaviour = *object->behaviours_[item.behaviour];
    switch (item.kind) {
      case protocol::ItemKind::Values:
        if (atServer) return Drop(&peer, "a variable change", "not accepted from a client"), true;
        HandleValues(peer, *object, behaviour, item.body);
        return true;
      case protocol::ItemKind::List:
        if (atServer) return Drop(&peer, "a list change", "not accepted from a client"), true;
        HandleList(peer, *object, behaviour, item.body);
        return true;
      case protocol::ItemKind::Call: HandleCallItem(peer, *object, behaviour, item); return true;
    }
    return true;
  });
}

}  // namespace skiprock::net
