#include "platform/netcode/enet_transport.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/engine/log.h"
#include "platform/netcode/copy_channel.h"

namespace skiprock::net {

namespace {

/// Sent with every close we start, so that a close can be told from a timeout (ENet reports both
/// as a disconnect; a timed-out peer carries 0).
constexpr enet_uint32 kCloseCode = 0x534B5250;  // "SKRP"

// Guards gEnetUsers and the library start and stop that depend on it, because ENet's
// initialisation is process-wide while transports may be made on several threads.
std::mutex gEnetMutex;
int gEnetUsers = 0;

/// The transport whose host is being serviced on this thread (the intercept hook has no user data).
thread_local EnetTransport* tServicing = nullptr;

// Must be open around calls that let ENet receive, or the hook finds no transport and lets every
// datagram through. The destructor puts back the previous value instead of null, so scopes may
// nest.
struct ServicingScope {
  explicit ServicingScope(EnetTransport* t) : previous(tServicing) { tServicing = t; }
  ~ServicingScope() { tServicing = previous; }
  EnetTransport* previous;
};

ConnectionId IdOf(const ENetPeer* peer) { return static_cast<ConnectionId>(reinterpret_cast<uintptr_t>(peer->data)); }

}  // namespace

bool EnetAcquire() {
  std::lock_guard lock(gEnetMutex);
  // Only the first user starts the library. On failure the count stays at 0, so the next caller
  // tries again.
  if (gEnetUsers == 0 && enet_initialize() != 0) return false;
  ++gEnetUsers;
  return true;
}

void EnetRelease() {
  std::lock_guard lock(gEnetMutex);
  // The count never drops below zero, and the library stops only when the last user leaves.
  if (gEnetUsers > 0 && --gEnetUsers == 0) enet_deinitialize();
}

// Runs inside ENet's receive loop. Returning 0 lets ENet process the datagram as usual, which is
// also the answer when the host is not the one being serviced by this thread's transport.
int EnetIntercept(ENetHost* host, ENetEvent* /*event*/) {
  EnetTransport* t = tServicing;
  if (t == nullptr || t->host_ != host) return 0;
  // A view into ENet's own receive buffer, valid only during this call, so nothing may keep it.
  const std::span<const uint8_t> datagram(host->receivedData, host->receivedDataLength);
  // 1 with no event: ENet drops the datagram and goes on with the next one.
  if (t->options_.guardFragments && t->guard_.Inspect(datagram) != EnetGuard::Verdict::Pass) return 1;
  return t->Admit(datagram) ? 0 : 1;
}

namespace {

// Covers both directions: CONNECTING is an attempt of ours, while an incoming handshake passes
// through the acknowledging state. Callers that want only incoming ones must also check that the
// id is 0.
bool Pending(const ENetPeer& p) {
  return p.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT || p.state == ENET_PEER_STATE_CONNECTION_PENDING ||
         p.state == ENET_PEER_STATE_CONNECTION_SUCCEEDED || p.state == ENET_PEER_STATE_CONNECTING;
}

bool IsLoopback(enet_uint32 host) {
  return (ENET_NET_TO_HOST_32(host) >> 24) == 127;  // 127.0.0.0/8
}

uint32_t BigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

/// The connect command of a datagram, when it is one (a client's first words): its connect id.
bool ConnectIdOf(std::span<const uint8_t> datagram, uint32_t& connectId) {
  if (datagram.size() < 2) return false;
  const uint16_t peerField = static_cast<uint16_t>((datagram[0] << 8) | datagram[1]);
  // The commands of a compressed datagram cannot be read here, so it is not taken for a connect.
  if (peerField & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return false;
  // The sent time is optional on the wire: the header is 4 bytes with it and 2 without, and the
  // first command starts right after.
  const size_t header = (peerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader)
                                                                          : offsetof(ENetProtocolHeader, sentTime);
  // This length check has to come before the reads below. With a sent time, a connect needs at
  // least 4 + 48 = 52 bytes.
  if (datagram.size() < header + sizeof(ENetProtocolConnect)) return false;
  // Only the first command is examined. The mask removes the flag bits that share the byte with
  // the command number.
  if ((datagram[header] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return false;
  connectId = BigEndian32(datagram.data() + header + offsetof(ENetProtocolConnect, connectID));
  return true;
}

}  // namespace

std::optional<std::string> EnetOptions::Validate() const {
  if (auto shared = SocketOptions::Validate()) return shared;
  if (maxPeers == 0 || maxPeers > ENET_PROTOCOL_MAXIMUM_PEER_ID) return "maxPeers must be in [1, 4095]";
  if (maxPeersPerAddress == 0) return "maxPeersPerAddress must be at least 1";
  if (maxPendingPerAddress == 0) return "maxPendingPerAddress must be at least 1";
  if (!(pendingTimeoutSeconds >= 0.1f && pendingTimeoutSeconds <= 60.0f))
    return "pendingTimeoutSeconds must be in [0.1, 60]";
  if (maxQueuedCommandsPerPeer < 64) return "maxQueuedCommandsPerPeer must be at least 64";
  if (maxWaitingBytes < maxMessageBytes) return "maxWaitingBytes must hold at least one largest message";
  if (maxEventsPerPoll == 0) return "maxEventsPerPoll must be at least 1";
  return std::nullopt;
}

struct EnetTransport::Peer {
  ConnectionId id = 0;
  ENetPeer* peer = nullptr;
  bool connected = false;
  /// ENet's clock when it connected (a peer that never acknowledged anything is timed from here).
  uint32_t connectedAt = 0;
  bool closing = false;
  /// The layer admitted it (Trust): it never gives way to a newcomer.
  bool trusted = false;
  TransportCounters counters;
  CopySender copiesOut;
  CopyReceiver copiesIn;
  bool warnedCopy = false;
};

namespace {
/// Channel 0: every message, reliable and in order; channel 1: copies (see copy_channel.h).
constexpr enet_uint8 kCopyChannel = 1;
constexpr size_t kChannels = 2;
}  // namespace

bool EnetTransport::Admit(std::span<const uint8_t> datagram) {
  const ENetAddress& from = host_->receivedAddress;
  uint32_t connectId = 0;
  if (ConnectIdOf(datagram, connectId)) {
    size_t pending = 0, total = 0;
    for (size_t i = 0; i < host_->peerCount; ++i) {
      const ENetPeer& p = host_->peers[i];
      if (p.state == ENET_PEER_STATE_DISCONNECTED || p.address.host != from.host) continue;
      // The same client asking again (its connect was not answered yet): ENet knows it.
      if (p.address.port == from.port && p.connectID == connectId) return true;
      ++total;
      if (Pending(p)) ++pending;
    }
    if (!(options_.exemptLoopback && IsLoopback(from.host)) &&
        (pending >= options_.maxPendingPerAddress || total >= options_.maxPeersPerAddress)) {
      ++connectsRefused_;
      return false;
    }
    if (options_.makeRoom) MakeRoom();
    return true;
  }
  // Anything else is for one peer: it may not pile up commands behind a gap.
  if (datagram.size() < 2) return true;
  const uint16_t peerId = static_cast<uint16_t>(((datagram[0] << 8) | datagram[1]) & ENET_PROTOCOL_MAXIMUM_PEER_ID);
  if (peerId >= host_->peerCount) return true;
  const ENetPeer& p = host_->peers[peerId];
  if (p.channels == nullptr) return true;
  size_t queued = 0;
  for (size_t c = 0; c < p.channelCount; ++c) {
    ENetList& list = p.channels[c].incomingReliableCommands;
    for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it)) {
      if (++queued >= options_.maxQueuedCommandsPerPeer) {
        ++queueRefusals_;
        return false;
      }
    }
  }
  return true;
}

void EnetTransport::MakeRoom() {
  ENetPeer* handshake = nullptr;
  ENetPeer* unproven = nullptr;
  const enet_uint32 now = enet_time_get();
  const auto age = [&](enet_uint32 since) { return ENET_TIME_DIFFERENCE(now, since); };
  enet_uint32 oldestHandshake = 0, oldestUnproven = 0;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* p = &host_->peers[i];
    if (p->state == ENET_PEER_STATE_DISCONNECTED) return;  // a slot is free
    if (IdOf(p) == 0 && Pending(*p)) {
      const auto seen = handshakeSeen_.find(p);
      const enet_uint32 a = age(seen == handshakeSeen_.end() ? now : seen->second);
      if (handshake == nullptr || a > oldestHandshake) handshake = p, oldestHandshake = a;
      continue;
    }
    auto found = peers_.find(IdOf(p));
    if (found == peers_.end() || found->second->trusted || !found->second->connected) continue;
    const enet_uint32 a = age(found->second->connectedAt);
    if (unproven == nullptr || a > oldestUnproven) unproven = p, oldestUnproven = a;
  }
  ++evictions_;
  if (handshake != nullptr) {
    handshakeSeen_.erase(handshake);
    enet_peer_reset(handshake);
    return;
  }
  if (unproven == nullptr) {
    --evictions_;  // every slot is an admitted player's: the newcomer waits, as ENet makes it
    return;
  }
  TransportEvent out;
  out.type = TransportEvent::Type::Disconnected;
  out.connection = IdOf(unproven);
  out.reason = DisconnectReason::ClosedLocally;
  evicted_.push_back(std::move(out));
  peers_.erase(IdOf(unproven));
  unproven->data = nullptr;
  enet_peer_disconnect_now(unproven, kCloseCode);
}

void EnetTransport::Trust(ConnectionId connection) {
  if (auto it = peers_.find(connection); it != peers_.end()) it->second->trusted = true;
}

void EnetTransport::Expire(std::vector<TransportEvent>& events) {
  const enet_uint32 now = enet_time_get();
  // Its deadlines are whole milliseconds of ENet's clock: once a millisecond is enough, however
  // often the host is polled.
  if (lastExpiry_ == now) return;
  lastExpiry_ = now;
  // Under pressure a handshake gets a short while; otherwise a slow client (a loaded machine, a
  // bad link) gets longer.
  size_t used = 0;
  for (size_t i = 0; i < host_->peerCount; ++i) used += host_->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
  const float pendingSeconds = options_.pendingTimeoutSeconds * (2 * used > host_->peerCount ? 1.0f : 4.0f);
  const auto pendingMs = static_cast<enet_uint32>(std::lround(pendingSeconds * 1000.0f));
  const auto silentMs = static_cast<enet_uint32>(std::lround(options_.timeoutSeconds * 1000.0f));
  for (size_t i = 0; i < host_->peerCount; ++i) {
    ENetPeer* p = &host_->peers[i];
    if (p->state == ENET_PEER_STATE_DISCONNECTED) {  // most of a server's slots
      if (!handshakeSeen_.empty()) handshakeSeen_.erase(p);
      continue;
    }
    if (IdOf(p) == 0 && Pending(*p)) {
      // An incoming handshake (ours have an id): it has a short while to complete.
      auto [it, fresh] = handshakeSeen_.emplace(p, now);
      if (!fresh && ENET_TIME_DIFFERENCE(now, it->second) > pendingMs) {
        handshakeSeen_.erase(it);
        ++handshakesExpired_;
        enet_peer_reset(p);
      }
      continue;
    }
    if (!handshakeSeen_.empty()) handshakeSeen_.erase(p);
    if (p->state != ENET_PEER_STATE_CONNECTED || IdOf(p) == 0) continue;
    // ENet times a peer out only when a retransmission falls due, which may come seconds late.
    // It hears from a live peer at least twice a second (its acknowledgements of ENet's pings).
    auto found = peers_.find(IdOf(p));
    if (found == peers_.end() || !found->second->connected) continue;
    const enet_uint32 heard =
        p->lastReceiveTime != 0 && ENET_TIME_GREATER(p->lastReceiveTime, found->second->connectedAt)
            ? p->lastReceiveTime
            : found->second->connectedAt;
    if (!ENET_TIME_GREATER(now, heard) || ENET_TIME_DIFFERENCE(now, heard) <= silentMs) continue;
    TransportEvent out;
    out.type = TransportEvent::Type::Disconnected;
    out.connection = found->first;
    out.reason = found->second->closing ? DisconnectReason::ClosedLocally : DisconnectReason::TimedOut;
    peers_.erase(found);
    p->data = nullptr;
    enet_peer_reset(p);
    events.push_back(std::move(out));
  }
}

EnetTransport::EnetTransport(EnetOptions options) : options_(std::move(options)), guard_(options_.maxMessageBytes) {
  if (const auto problem = options_.Validate()) {
    engine::Log::Error("ENet transport: {}; using the defaults", *problem);
    options_ = EnetOptions{};
    guard_.SetMaxMessageBytes(options_.maxMessageBytes);
  }
  if (!EnetAcquire()) engine::Log::Error("ENet transport: enet_initialize failed");
}

EnetTransport::~EnetTransport() {
  // The host must be destroyed while ENet is still initialised. This may block for up to
  // shutdownFlushSeconds.
  Shutdown();
  EnetRelease();
}

bool EnetTransport::CreateHost(bool server, uint16_t port) {
  ENetAddress address{};
  address.port = port;
  if (server && enet_address_set_host_ip(&address, options_.bindAddress.c_str()) != 0) {
    engine::Log::Error("ENet transport: bad bind address {}", options_.bindAddress);
    return false;
  }
  host_ = enet_host_create(server ? &address : nullptr, server ? options_.maxPeers : 1, kChannels, 0, 0);
  if (host_ == nullptr) return false;
  host_->maximumPacketSize = options_.maxMessageBytes;
  host_->maximumWaitingData = options_.maxWaitingBytes;
  // The per-address caps are ours (Admit), with the loopback exemption ENet does not have.
  host_->duplicatePeers = ENET_PROTOCOL_MAXIMUM_PEER_ID;
  host_->intercept = &EnetIntercept;
  port_ = server ? host_->address.port : 0;
  return true;
}

void EnetTransport::ApplyPeerLimits(ENetPeer* peer) const {
  const auto ms = static_cast<enet_uint32>(std::lround(options_.timeoutSeconds * 1000.0f));
  if (peer->state != ENET_PEER_STATE_CONNECTED) {
    // Minimum and maximum alike: a handshake that gets no answer for that long has failed.
    enet_peer_timeout(peer, 0, ms, ms);
    return;
  }
  // ENet counts from the oldest unacknowledged packet, so with the maximum at the timeout one
  // packet lost three times in a row (its retransmission interval doubling: 10 % loss and 200 ms
  // of jitter do that about once a minute) would end a connection that hears from its peer all the
  // time. Silence is judged by Expire on what arrives; ENet's own limit only ends a stream that
  // cannot get a packet through in many tries or in four times the timeout.
  enet_peer_timeout(peer, 0, ms, 4 * ms);
}

bool EnetTransport::Listen(uint16_t port) {
  // Refuses on a client host as well as on a listening one; Shutdown has to come first.
  if (host_ != nullptr) return false;
  return CreateHost(true, port);
}

bool EnetTransport::Connect(const std::string& host, uint16_t port) {
  if (host_ == nullptr && !CreateHost(false, 0)) return false;
  ENetAddress address{};
  address.port = port;
  if (enet_address_set_host(&address, host.c_str()) != 0) {
    engine::Log::Warn("ENet transport: cannot resolve {}", host);
    return false;
  }
  ENetPeer* peer = enet_host_connect(host_, &address, kChannels, 0);
  if (peer == nullptr) return false;
  ApplyPeerLimits(peer);
  auto p = std::make_unique<Peer>();
  p->id = nextConnection_++;
  p->peer = peer;
  peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(p->id));
  peers_[p->id] = std::move(p);
  return true;
}

bool EnetTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  auto it = peers_.find(connection);
  if (it == peers_.end() || !it->second->connected || it->second->closing) return false;
  if (message.size() > options_.maxMessageBytes) return false;
  Peer& p = *it->second;
  ENetPacket* packet = enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  SendCopies(p);  // older than the message, so they go first
  if (enet_peer_send(p.peer, 0, packet) < 0) {
    enet_packet_destroy(packet);
    return false;
  }
  p.copiesOut.Sent(message, enet_time_get());
  p.counters.bytesOut += message.size();
  ++p.counters.messagesOut;
  return true;
}

void EnetTransport::SendCopies(Peer& p) {
  ENetPeer& peer = *p.peer;
  if (!options_.copies || peer.channelCount <= kCopyChannel) return;
  if (!p.copiesOut.on()) {
    if (peer.packetsLost == 0 && peer.packetLoss == 0) return;
    p.copiesOut.Start();
  }
  // What ENet would wait before its first retransmission.
  const enet_uint32 window = peer.roundTripTime + 4 * peer.roundTripTimeVariance;
  p.copiesOut.Copies(enet_time_get(), window, [&](std::span<const uint8_t> copy) {
    ENetPacket* packet = enet_packet_create(copy.data(), copy.size(), ENET_PACKET_FLAG_UNSEQUENCED);
    if (packet == nullptr) return;
    if (enet_peer_send(&peer, kCopyChannel, packet) < 0) {
      enet_packet_destroy(packet);
      return;
    }
    ++copiesSent_;
  });
}

void EnetTransport::Poll(float /*now*/, std::vector<TransportEvent>& events) {
  if (host_ == nullptr) return;
  ServicingScope scope(this);
  Expire(events);
  for (TransportEvent& gone : evicted_) events.push_back(std::move(gone));
  evicted_.clear();
  ENetEvent e;
  for (size_t handled = 0; handled < options_.maxEventsPerPoll && enet_host_service(host_, &e, 0) > 0; ++handled) {
    switch (e.type) {
      case ENET_EVENT_TYPE_CONNECT: {
        ConnectionId id = IdOf(e.peer);
        if (id == 0 || !peers_.contains(id)) {
          auto p = std::make_unique<Peer>();
          p->id = id = nextConnection_++;
          p->peer = e.peer;
          e.peer->data = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
          peers_[id] = std::move(p);
        }
        peers_[id]->connected = true;
        peers_[id]->connectedAt = enet_time_get();
        ApplyPeerLimits(e.peer);  // now connected: the limits of a connection
        TransportEvent out;
        out.type = TransportEvent::Type::Connected;
        out.connection = id;
        events.push_back(std::move(out));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        auto it = peers_.find(IdOf(e.peer));
        if (it != peers_.end() && !it->second->closing) {
          Peer& p = *it->second;
          const auto deliver = [&](std::span<const uint8_t> message) {
            p.counters.bytesIn += message.size();
            ++p.counters.messagesIn;
            TransportEvent out;
            out.type = TransportEvent::Type::Data;
            out.connection = p.id;
            out.data.assign(message.begin(), message.end());
            events.push_back(std::move(out));
          };
          const std::span<const uint8_t> data(e.packet->data, e.packet->dataLength);
          if (e.channelID == kCopyChannel) {
            if (!p.copiesIn.Copy(data, deliver) && !p.warnedCopy) {
              p.warnedCopy = true;  // once per connection: a peer could send them at any rate
              engine::Log::Warn(
                  "ENet transport: connection {} sent a malformed copy; dropped (and any more, without a word)", p.id);
            }
          } else {
            p.copiesIn.Reliable(data, deliver);
          }
        }
        enet_packet_destroy(e.packet);
        break;
      }
      case ENET_EVENT_TYPE_DISCONNECT: {
        auto it = peers_.find(IdOf(e.peer));
        e.peer->data = nullptr;
        if (it == peers_.end()) break;
        TransportEvent out;
        out.type = TransportEvent::Type::Disconnected;
        out.connection = it->first;
        if (!it->second->connected) {
          out.reason = it->second->closing ? DisconnectReason::ClosedLocally : DisconnectReason::ConnectFailed;
        } else if (it->second->closing) {
          out.reason = DisconnectReason::ClosedLocally;
        } else {
          out.reason = e.data == kCloseCode ? DisconnectReason::ClosedByPeer : DisconnectReason::TimedOut;
        }
        peers_.erase(it);
        events.push_back(std::move(out));
        break;
      }
      case ENET_EVENT_TYPE_NONE: break;
    }
  }
}

void EnetTransport::Flush() {
  if (host_ == nullptr) return;
  ServicingScope scope(this);
  // Sends what is queued without waiting for the next Poll and reports no events.
  enet_host_flush(host_);
}

void EnetTransport::Disconnect(ConnectionId connection) {
  auto it = peers_.find(connection);
  if (it == peers_.end() || it->second->closing) return;
  // A connected peer still gets the messages queued before the close. Its entry stays until Poll
  // sees ENet's disconnect event, and repeated calls do nothing.
  it->second->closing = true;
  enet_peer_disconnect_later(it->second->peer, kCloseCode);
}

// Blocks until all closes are answered or the time runs out, and hands no events to the caller.
// Messages that arrive meanwhile are freed unread.
void EnetTransport::Shutdown() {
  if (host_ == nullptr) return;
  ServicingScope scope(this);
  for (auto& [id, p] : peers_) {
    if (p->connected) {
      enet_peer_disconnect_later(p->peer, kCloseCode);
    } else {
      p->peer->data = nullptr;
      enet_peer_reset(p->peer);
    }
  }
  // Done after the loop, since erasing inside it would invalidate its iterator. The wait below
  // then concerns only peers that can acknowledge a close.
  std::erase_if(peers_, [](const auto& entry) { return !entry.second->connected; });
  // Keep servicing until every close is acknowledged (queued data goes first), or the time is up.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<float>(options_.shutdownFlushSeconds);
  ENetEvent e;
  while (!peers_.empty() && Clock::now() < deadline) {
    // Waits up to 5 ms for traffic, which keeps the loop from spinning without overshooting the
    // deadline by much.
    const int r = enet_host_service(host_, &e, 5);
    if (r < 0) break;
    if (r == 0) continue;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
      // The id is read from the data pointer, so the entry goes before the pointer is cleared.
      peers_.erase(IdOf(e.peer));
      e.peer->data = nullptr;
    }
  }
  // Out of time (a peer that does not answer): tell the rest at once, without waiting for them.
  for (auto& [id, p] : peers_) {
    p->peer->data = nullptr;
    enet_peer_disconnect_now(p->peer, kCloseCode);
  }
  DestroyHost();
}

void EnetTransport::DestroyHost() {
  handshakeSeen_.clear();
  evicted_.clear();
  lastExpiry_.reset();
  if (host_ != nullptr) enet_host_destroy(host_);
  host_ = nullptr;
  port_ = 0;
  peers_.clear();
}

void EnetTransport::SetTimeout(float seconds) {
  // An out-of-range value or NaN leaves the old timeout in force. A good one applies to existing
  // peers at once and to later ones through options_.
  if (!(seconds >= 0.5f && seconds <= 60.0f)) return;
  options_.timeoutSeconds = seconds;
  for (auto& [id, p] : peers_) ApplyPeerLimits(p->peer);
}

TransportCounters EnetTransport::Counters(ConnectionId connection) const {
  auto it = peers_.find(connection);
  // An ended connection has lost its entry, so its counters read as zero.
  return it == peers_.end() ? TransportCounters{} : it->second->counters;
}

template <class F>
void EnetTransport::ForEachIncomingCommand(F&& visit) const {
  if (host_ == nullptr) return;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    const ENetPeer& peer = host_->peers[i];
    if (peer.channels == nullptr) continue;
    for (size_t c = 0; c < peer.channelCount; ++c) {
      ENetList& list = peer.channels[c].incomingReliableCommands;
      // The list node is the first member of ENetIncomingCommand, so the iterator can be cast to
      // the command itself.
      for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it))
        visit(*reinterpret_cast<const ENetIncomingCommand*>(it));
    }
  }
}

size_t EnetTransport::QueuedIncomingCommands() const {
  size_t count = 0;
  ForEachIncomingCommand([&](const ENetIncomingCommand&) { ++count; });
  return count;
}

size_t EnetTransport::PendingFragmentedMessages() const {
  size_t count = 0;
  // fragmentsRemaining reaches 0 once a message is complete, so a complete one still waiting
  // behind a gap is not counted.
  ForEachIncomingCommand([&](const ENetIncomingCommand& command) { count += command.fragmentsRemaining > 0; });
  return count;
}

}  // namespace skiprock::net
