// Packets: out (one per connection per send, split at the packet limit, compressed when that pays)
// and in (decompressed, split into messages and handed to the part that reads each kind).
#include <algorithm>

#include "platform/engine/log.h"
#include "platform/netcode/call_routing.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

using protocol::MessageType;

// A null peer stands for the host itself, as Sender returns it. On a client, a peer that is not
// null can only be the server, so its id is not printed.
std::string NetworkManager::Impl::From(const Peer* peer) const {
  if (peer == nullptr) return "this host";
  if (m.IsServer()) return fmt::format("client {}", peer->clientId);
  return "the server";
}

// On a server its own id has no entry to look up and gives null, which From and CountDrop take as
// the host. On a client the same id finds the peer that stands for the server.
Peer* NetworkManager::Impl::Sender(ClientId from) {
  return m.IsServer() && from == kServerClientId ? nullptr : sessions.Find(from);
}

// Returns false only for a peer that is already cut, whose drop is still counted. Otherwise each
// drop takes 1 from a budget that refills with time. With 10 left and no time passing, ten drops
// bring it to 0 and the eleventh to -1, which cuts the peer.
bool NetworkManager::Impl::CountDrop(Peer* peer) {
  if (peer == nullptr) return true;
  ++peer->counters.dropped;
  if (peer->cut) return false;
  // A peer may send a few malformed messages (a version skew, a bug); one that keeps doing it is
  // cut off, so that garbage cannot keep the receive loop busy.
  const float now = Now();
  // The refill is capped at the burst size, so a long quiet spell cannot save up room for a longer
  // flood.
  peer->malformedBudget = std::min(m.settings_.malformedBurst,
                                   peer->malformedBudget + (now - peer->malformedAt) * m.settings_.malformedPerSecond);
  peer->malformedAt = now;
  peer->malformedBudget -= 1.0f;
  if (peer->malformedBudget >= 0.0f) return true;
  // Only a flag: callers further up still hold the peer, so the disconnect is left to
  // CutOffIfFlagged once they are done with it.
  peer->cut = true;
  engine::Log::Warn("netcode: {} sent too many malformed messages ({} dropped); disconnecting", From(peer),
                    peer->counters.dropped);
  return true;
}

// Marks the peer without closing it, so it can be called in the middle of a send. From here
// SendPackets and HandlePacket pass nothing more for it, and CutOffIfFlagged later hands the
// reason to Refuse.
void NetworkManager::Impl::CutStream(Peer& peer) {
  peer.cut = true;
  peer.cutReason = "the compressed stream broke";
}

// Takes an id and looks the peer up again, because a handler may already have removed it. A peer
// that is Closing is left alone, so it is not refused twice. A caller should not touch its own
// Peer reference after this without a new lookup.
void NetworkManager::Impl::CutOffIfFlagged(ClientId client) {
  Peer* peer = sessions.Find(client);
  if (peer == nullptr || !peer->cut || peer->state == PeerState::Closing) return;
  if (m.IsServer()) {
    Refuse(*peer, RefusalReason::Misbehaving, peer->cutReason);
  } else {
    // A client has the server as its one connection, so losing it ends the session.
    TearDown(true);
  }
}

// ---------------------------------------------------------------- out

void NetworkManager::Impl::SendNow(Peer& peer, const std::vector<uint8_t>& message) {
  // Goes past the outbox and the compressor: the message leaves at once, ahead of anything still
  // logged, and does not advance the peer's compressed stream.
  if (m.transport_ && m.transport_->Send(peer.connection, message)) {
    peer.counters.bytesOut += message.size();
    ++peer.counters.messagesOut;
  }
  if (m.transport_) m.transport_->Flush();
}

// Splits only between messages, at the offsets in `ends`. With a limit of 1000 and ends of 400,
// 900 and 1300, the first packet holds 900 bytes and the second the last 400.
void NetworkManager::Impl::SendPackets(Peer& peer, const Outbox::Built& messages) {
  // The cut flag is tested for each packet because Transmit may set it halfway: once one piece of
  // the stream is lost, the later ones must not follow.
  auto send = [&](std::span<const uint8_t> bytes, uint64_t count) {
    if (!bytes.empty() && !peer.cut) Transmit(peer, bytes, count);
  };
  // Indexes the messages use minus those this peer knows. If they use 1, 3 and 5 and it has
  // learned 1 and 3, only 5 has to be told.
  const CallIndexSet untold = messages.indexes & ~peer.learned;
  // The usual send: one packet, as built.
  if (untold.none() && messages.bytes().size() <= protocol::kMaxPacketBytes)
    return send(messages.bytes(), messages.ends.size());
  // The indexes this connection has not been told yet go first.
  Writer packet(messages.bytes().size() + 16);
  uint64_t count = 0;
  for (size_t i = 0; i < protocol::kCallIndexes && untold.any(); ++i) {
    if (!untold.test(i)) continue;
    // The receiver can resolve an index only after this message, so it must come before the first
    // call that uses it.
    msg::Append(packet, msg::CallIndex{static_cast<uint8_t>(i), outbox.CallIdAt(static_cast<uint8_t>(i))});
    ++count;
  }
  peer.learned |= untold;
  auto flush = [&] {
    send(packet.bytes(), count);
    packet.Clear();
    count = 0;
  };
  size_t start = 0;
  for (size_t end : messages.ends) {
    // Index messages already in the packet count towards the limit too, so messages that would
    // have fitted in one packet as built may now take two.
    if (packet.size() > 0 && packet.size() + (end - start) > protocol::kMaxPacketBytes) flush();
    packet.WriteBytes(messages.bytes().subspan(start, end - start));
    ++count;
    start = end;
  }
  flush();
}

// Sends one packet of `count` messages. What a failure means depends on compression: a plain
// packet can be lost alone, while a compressed one takes the rest of the stream with it.
void NetworkManager::Impl::Transmit(Peer& peer, std::span<const uint8_t> bytes, uint64_t count) {
  const bool compressed = peer.compress && m.settings_.compress;
  if (compressed && !Pack(peer, bytes)) {
    engine::Log::Error("netcode: could not compress a packet for {}; disconnecting", From(&peer));
    CutStream(peer);
    return;
  }
  // A view into the member buffer, good until the next Pack. The byte counter below therefore
  // counts what goes on the wire, not the plain size.
  if (compressed) bytes = packed;
  if (m.transport_ && m.transport_->Send(peer.connection, bytes)) {
    peer.counters.bytesOut += bytes.size();
    peer.counters.messagesOut += count;
    return;
  }
  // A failed send to a connection that is already closing is neither counted nor logged.
  if (peer.state == PeerState::Closing) return;
  peer.counters.dropped += count;
  peer.counters.unsent += count;
  if (compressed) {
    // The peer's stream now lacks a piece: nothing sent after it would read.
    engine::Log::Warn("netcode: could not send to {}; its compressed stream is broken, disconnecting", From(&peer));
    CutStream(peer);
    return;
  }
  // Plain packets do not depend on each other, so the peer stays connected and only the log is
  // rate limited.
  limiter.Write(RateLimitedLog::Kind::Dropped, engine::LogLevel::Warning, Now(),
                fmt::format("netcode: could not send {} messages to client {}", count, peer.clientId));
}

// Each call moves the peer's stream forward, so a packed packet has to be sent, once and in the
// order of packing; Transmit cuts the peer when it cannot be.
bool NetworkManager::Impl::Pack(Peer& peer, std::span<const uint8_t> packet) {
  if (!peer.compressor) {
    peer.compressor = std::make_unique<StreamCompressor>(m.IsServer() ? StreamCompressor::History::Long
                                                                      : StreamCompressor::History::Short);
  }
  Writer head(8);
  // The plain size goes in front because the receiver's Decompress is given it along with the
  // piece.
  msg::Write(head, msg::CompressedPacket{static_cast<uint32_t>(packet.size()), {}});
  packed.assign(head.bytes().begin(), head.bytes().end());
  return peer.compressor->Compress(packet, packed);
}

// Reads `shared`, so it must have been built for this send. A peer qualifies only if its packet
// would be exactly those bytes: compressed, no index to put in front, not empty and no split
// needed.
bool NetworkManager::Impl::TakesSharedWhole(const Peer& peer) const {
  return peer.compress && m.settings_.compress && !peer.cut && (shared.indexes & ~peer.learned).none() &&
         !shared.bytes().empty() && shared.bytes().size() <= protocol::kMaxPacketBytes;
}

// Compresses the shared packet once and sends the same piece to each taker that follows the shared
// stream, so the cost of compression does not grow with their number.
void NetworkManager::Impl::SendShared() {
  std::sort(sharedTakers.begin(), sharedTakers.end());
  sharedStream.Begin(sharedTakers, Now());
  const bool sharedPacked = sharedStream.AnyFollower() && sharedStream.Pack(shared.bytes(), sharedPiece);
  if (sharedStream.AnyFollower() && !sharedPacked)
    engine::Log::Error("netcode: could not compress the shared packet; disconnecting its readers");
  for (ConnectionId connection : sharedTakers) {
    Peer* peer = sessions.ByConnection(connection);
    // Takers are kept as connection ids and looked up again here, so one that has gone is skipped.
    if (peer == nullptr) continue;
    // FlushAll leaves takers before its own reset of `from`, so it is done here.
    peer->from = 0;
    // The client keeps a separate decompressor for each of the two streams, so a packet on its own
    // stream does not disturb the shared one.
    if (!sharedStream.Follows(connection)) {
      // Out of step with the shared stream until it starts afresh: its own stream carries it.
      SendPackets(*peer, shared);
    } else if (!sharedPacked) {
      // The shared stream could not produce this piece, so its followers are cut; takers on their
      // own stream are still served.
      CutStream(*peer);
    } else if (m.transport_ && m.transport_->Send(peer->connection, sharedPiece)) {
      peer->counters.bytesOut += sharedPiece.size();
      peer->counters.messagesOut += shared.ends.size();
    } else if (peer->state != PeerState::Closing) {
      peer->counters.dropped += shared.ends.size();
      engine::Log::Warn("netcode: could not send to {}; its compressed stream is broken, disconnecting", From(peer));
      CutStream(*peer);
    }
    CutOffIfFlagged(peer->clientId);
  }
}

// Turns the log and the changed variables into packets and then empties the log. On a server,
// peers with nothing private and a start of 0 share one build; the others get their own. With
// three peers at 0 and one at 12, that makes two builds.
void NetworkManager::Impl::FlushAll() {
  sinceSend = 0.0f;
  if (m.IsServer()) {
    // Taken once, before the loop, so that every peer gets the same values.
    const std::vector<PendingValues> values = TakeValues(kNoNetworkObject);
    if (outbox.Empty() && values.empty()) return;
    bool sharedBuilt = false;
    sharedTakers.clear();
    for (auto& [id, peer] : sessions.peers()) {
      if (peer.state != PeerState::Approved) continue;
      // Connections that were approved before this interval all get the same bytes.
      if (peer.from == 0 && !outbox.HasPrivate()) {
        // Built when the first peer needs it. Whose id is passed makes no difference, since no
        // entry is meant for one connection only.
        if (!sharedBuilt) outbox.Build(0, id, MessageType::Update, values, shared);
        sharedBuilt = true;
        if (TakesSharedWhole(peer)) {
          sharedTakers.push_back(peer.connection);  // sent below, in one go
          continue;
        }
        SendPackets(peer, shared);
      } else {
        // `from` is a position in the log: a peer approved when it held 12 entries starts at entry
        // 12.
        outbox.Build(peer.from, id, MessageType::Update, values, built);
        SendPackets(peer, built);
      }
      // The log is emptied below, so an old position would skip entries of the next interval.
      peer.from = 0;
      CutOffIfFlagged(id);  // its stream broke in this send (a refusal leaves the table as it is)
    }
    if (!sharedTakers.empty()) SendShared();
  } else if (Peer* server = sessions.Find(kServerClientId); server != nullptr && clientApproved && !outbox.Empty()) {
    outbox.Build(0, kServerClientId, MessageType::Calls, {}, built);
    SendPackets(*server, built);
  }
  // Happens even if nobody could be sent anything: what a client logs before its approval is
  // discarded at the flush, not held back.
  outbox.ClearLog();
  if (m.transport_) m.transport_->Flush();
  // Comes last on a client, because it may tear the session down.
  if (!m.IsServer()) CutOffIfFlagged(kServerClientId);
}

// ---------------------------------------------------------------- in

namespace {

/// A decompressed packet that is a piece of a stream again: no sender makes one.
bool IsPacked(std::span<const uint8_t> plain) {
  // HandleUnpacked gives the plain bytes back to HandlePacket, which would unpack them again.
  // Refusing them here keeps it to one level.
  const uint8_t first = plain.empty() ? 0 : plain[0];
  return first == protocol::kCompressedPacket || first == protocol::kSharedStreamPiece ||
         first == protocol::kSharedStreamStart;
}

}  // namespace

void NetworkManager::Impl::HandleTransportEvent(TransportEvent& e) {
  switch (e.type) {
    case TransportEvent::Type::Connected: return Opened(e.connection);
    case TransportEvent::Type::Data: {
      Peer* peer = sessions.ByConnection(e.connection);
      if (peer == nullptr) return;
      // Counts bytes as they came, before decompression; the second pass of an unpacked packet
      // does not come through here.
      peer->counters.bytesIn += e.data.size();
      return HandlePacket(*peer, e.data);
    }
    case TransportEvent::Type::Disconnected: return Closed(e.connection, e.reason);
  }
}

// A compressed packet passes through twice, first as received and then as plain bytes from
// HandleUnpacked. The size limit holds both times, so a small piece that unpacks to more than the
// limit is dropped as well.
void NetworkManager::Impl::HandlePacket(Peer& peer, std::span<const uint8_t> packet) {
  if (peer.cut) return;
  if (packet.size() > protocol::kMaxPacketBytes) {
    Drop(&peer, "a packet", "{} bytes is over the limit", packet.size());
    return CutOffIfFlagged(peer.clientId);
  }
  if (!packet.empty() && (packet[0] == protocol::kSharedStreamPiece || packet[0] == protocol::kSharedStreamStart))
    return HandleSharedPiece(peer, packet);
  if (!packet.empty() && packet[0] == protocol::kCompressedPacket) {
    if (!peer.decompressor) peer.decompressor = std::make_unique<StreamDecompressor>();
    msg::CompressedPacket compressed;
    if (!msg::Read(packet, compressed) ||
        !peer.decompressor->Decompress(compressed.piece, compressed.plainSize, unpacked) || IsPacked(unpacked)) {
      // Everything after it continues a stream this end can no longer follow.
      Drop(&peer, "a compressed packet", "it does not continue the connection's stream; disconnecting");
      CutStream(peer);
      return CutOffIfFlagged(peer.clientId);
    }
    return HandleUnpacked(peer);
  }
  // Copied while the peer surely exists. A message handler may remove it, and the checks below
  // then compare only its address with what the id finds.
  const ClientId client = peer.clientId;
  const size_t end = msg::ForEachMessage(packet, [&](const msg::Frame& frame, size_t) {
    // Counted before the message is looked at, so messages dropped later are included.
    ++peer.counters.messagesIn;
    HandleMessage(peer, frame.type, frame.body);
    // A refusal, a peer cut off, or the connection that went: nothing more from this packet counts.
    return m.IsListening() && sessions.Find(client) == &peer && peer.state != PeerState::Closing && !peer.cut;
  });
  if (end < packet.size() && m.IsListening() && sessions.Find(client) == &peer && !peer.cut)
    Drop(&peer, "the rest of a packet", "broken message framing");
  // Looks the peer up by id again, so it can follow a handler that removed the peer.
  if (m.IsListening()) CutOffIfFlagged(client);
}

// Like the compressed branch of HandlePacket, but for the stream that several clients read. A
// server has no such stream to follow, so there the piece is dropped without being decoded.
void NetworkManager::Impl::HandleSharedPiece(Peer& peer, std::span<const uint8_t> packet) {
  if (m.IsServer()) {
    Drop(&peer, "a shared stream piece", "only a server sends them");
    return CutOffIfFlagged(peer.clientId);
  }
  msg::SharedStreamPacket piece;
  const bool read = msg::Read(packet, piece);
  // A start piece throws the old history away. A client that has not yet seen one has no
  // decompressor, so a continuing piece counts as a broken stream.
  if (read && piece.start) peer.sharedDecompressor = std::make_unique<StreamDecompressor>();
  if (!read || peer.sharedDecompressor == nullptr ||
      !peer.sharedDecompressor->Decompress(piece.piece, piece.plainSize, unpacked) || IsPacked(unpacked)) {
    Drop(&peer, "a shared stream piece", "it does not continue the shared stream; disconnecting");
    CutStream(peer);
    return CutOffIfFlagged(peer.clientId);
  }
  HandleUnpacked(peer);
}

void NetworkManager::Impl::HandleUnpacked(Peer& peer) {
  // Kept until the next frame: the calls it carries are read where they are.
  plainPackets.push_back(std::move(unpacked));
  // A moved-from buffer has no guaranteed content, so it is emptied before the next packet is
  // unpacked into it.
  unpacked.clear();
  const std::span<const uint8_t> plain(plainPackets.back());
  HandlePacket(peer, plain);
}

// Checks in order that the type exists, that this side accepts it and that the connection is far
// enough along, and only then hands the body to its handler.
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
        // Before approval a client may only ask to connect and announce call indexes.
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

// Reads Update on a client and Calls on a server, which share one format. Records are applied as
// they are read, so those before a bad one have already taken effect.
void NetworkManager::Impl::HandleRecords(Peer& peer, std::span<const uint8_t> body) {
  const bool atServer = m.IsServer();
  msg::ObjectRecords message;
  if (!msg::Read(body, message)) return Drop(&peer, RecordsWhat(atServer), "truncated");
  // Each record's items, as decoded while its framing is checked (they are not decoded again).
  msg::RecordReader reader(message.records);
  while (!reader.AtEnd()) {
    NetworkObjectId id = kNoNetworkObject;
    size_t count = 0;
    std::span<const uint8_t> bytes;
    // Without a decoded record there is no telling where the next one begins, so the rest of the
    // message is given up.
    if (!reader.Next(id, recordItems, count, bytes)) [[unlikely]]
      return Drop(&peer, RecordsWhat(atServer), "a record does not decode");
    NetworkObject* object = Addressed(id);
    if (object == nullptr) [[unlikely]] {
      UnknownObject(peer, id);
      // Only this record is skipped: the reader already stands behind it, and the other objects in
      // the message are unaffected.
      continue;
    }
    // Handed from one call to the next within a record and started afresh for each object.
    CallRun run;
    // The item buffer is reused from record to record, so only the first `count` entries belong to
    // this one.
    for (const msg::Item& item : std::span<const msg::Item>(recordItems.data(), count)) {
      if (item.kind == protocol::ItemKind::Call) [[likely]] {
        HandleCall(peer, *object, atServer, item, run);
      } else {
        // Calls on either side of a state change do not share a run: in call, call, values, call,
        // the last one starts a new run.
        run = {};
        HandleStateItem(peer, *object, atServer, item);
      }
    }
  }
}

void NetworkManager::Impl::UnknownObject(Peer& peer, NetworkObjectId id) {
  // News of a copy the game removed itself is expected: ignored.
  if (!forgotten.contains(id)) Drop(&peer, RecordsWhat(m.IsServer()), "unknown object id {}", id);
}

// Variables and lists travel only from server to client, so a server drops both. HandleRecords has
// already taken out the calls, and what is not a values item is treated as a list change.
void NetworkManager::Impl::HandleStateItem(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item) {
  NetworkBehaviour* behaviour = BehaviourOf(peer, object, item.behaviour);
  if (behaviour == nullptr) return;
  if (item.kind == protocol::ItemKind::Values) {
    if (atServer) return Drop(&peer, "a variable change", "not accepted from a client");
    return HandleValues(peer, object, *behaviour, item.body);
  }
  if (atServer) return Drop(&peer, "a list change", "not accepted from a client");
  HandleList(peer, object, *behaviour, item.body);
}

// The index comes from the message and matched nothing on the object, so it is reported as a bare
// number.
void NetworkManager::Impl::NoSuchBehaviour(Peer& peer, const NetworkObject& object, uint8_t index) {
  Drop(&peer, RecordsWhat(m.IsServer()), "object {} has no replicated component {}", object.id_, index);
}

}  // namespace skiprock::net
