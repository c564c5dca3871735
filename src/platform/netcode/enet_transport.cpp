#include "platform/netcode/enet_transport.h"

#include <enet/enet.h>

#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/engine/log.h"

namespace skiprock::net {

namespace {

/// Sent with every close we start, so that a close can be told from a timeout (ENet reports both
/// as a disconnect; a timed-out peer carries 0).
constexpr enet_uint32 kCloseCode = 0x534B5250;  // "SKRP"

std::mutex gEnetMutex;
int gEnetUsers = 0;

/// The transport whose host is being serviced on this thread (the intercept hook has no user data).
thread_local EnetTransport* tServicing = nullptr;

struct ServicingScope {
  explicit ServicingScope(EnetTransport* t) : previous(tServicing) { tServicing = t; }
  ~ServicingScope() { tServicing = previous; }
  EnetTransport* previous;
};

ConnectionId IdOf(const ENetPeer* peer) {
  return static_cast<ConnectionId>(reinterpret_cast<uintptr_t>(peer->data));
}

}  // namespace

bool EnetAcquire() {
  std::lock_guard lock(gEnetMutex);
  if (gEnetUsers == 0 && enet_initialize() != 0) return false;
  ++gEnetUsers;
  return true;
}

void EnetRelease() {
  std::lock_guard lock(gEnetMutex);
  if (gEnetUsers > 0 && --gEnetUsers == 0) enet_deinitialize();
}

int EnetIntercept(ENetHost* host, ENetEvent* /*event*/) {
  EnetTransport* t = tServicing;
  if (t == nullptr || t->host_ != host || !t->options_.guardFragments) return 0;
  const std::span<const uint8_t> datagram(host->receivedData, host->receivedDataLength);
  if (t->guard_.Inspect(datagram) == EnetGuard::Verdict::Pass) return 0;
  // 1 with no event: ENet drops the datagram and goes on with the next one.
  return 1;
}

const char* EnetOptions::Validate() const {
  if (maxPeers == 0 || maxPeers > ENET_PROTOCOL_MAXIMUM_PEER_ID) return "maxPeers must be in [1, 4095]";
  if (maxPeersPerAddress == 0) return "maxPeersPerAddress must be at least 1";
  if (maxMessageBytes < 1024) return "maxMessageBytes must be at least 1024";
  if (maxWaitingBytes < maxMessageBytes) return "maxWaitingBytes must hold at least one largest message";
  if (!(timeoutSeconds >= 0.5f && timeoutSeconds <= 60.0f)) return "timeoutSeconds must be in [0.5, 60]";
  if (!(shutdownFlushSeconds >= 0.0f && shutdownFlushSeconds <= 5.0f)) return "shutdownFlushSeconds must be in [0, 5]";
  if (maxEventsPerPoll == 0) return "maxEventsPerPoll must be at least 1";
  return "";
}

struct EnetTransport::Peer {
  ConnectionId id = 0;
  ENetPeer* peer = nullptr;
  bool connected = false;
  bool closing = false;
  TransportCounters counters;
};

EnetTransport::EnetTransport(EnetOptions options) : options_(std::move(options)), guard_(options_.maxMessageBytes) {
  if (const char* problem = options_.Validate(); *problem != '\0') {
    engine::Log::Error("ENet transport: {}; using the defaults", problem);
    options_ = EnetOptions{};
    guard_.SetMaxMessageBytes(options_.maxMessageBytes);
  }
  if (!EnetAcquire()) engine::Log::Error("ENet transport: enet_initialize failed");
}

EnetTransport::~EnetTransport() {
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
  host_ = enet_host_create(server ? &address : nullptr, server ? options_.maxPeers : 1, 1, 0, 0);
  if (host_ == nullptr) return false;
  host_->maximumPacketSize = options_.maxMessageBytes;
  host_->maximumWaitingData = options_.maxWaitingBytes;
  host_->duplicatePeers = options_.maxPeersPerAddress;
  host_->intercept = &EnetIntercept;
  port_ = server ? host_->address.port : 0;
  return true;
}

void EnetTransport::ApplyPeerLimits(ENetPeer* peer) const {
  const auto ms = static_cast<enet_uint32>(std::lround(options_.timeoutSeconds * 1000.0f));
  // Minimum and maximum alike: a peer that acknowledges nothing for that long is gone.
  enet_peer_timeout(peer, 0, ms, ms);
}

bool EnetTransport::Listen(uint16_t port) {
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
  ENetPeer* peer = enet_host_connect(host_, &address, 1, 0);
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
  ENetPacket* packet = enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  if (enet_peer_send(it->second->peer, 0, packet) < 0) {
    enet_packet_destroy(packet);
    return false;
  }
  it->second->counters.bytesOut += message.size();
  ++it->second->counters.messagesOut;
  return true;
}

void EnetTransport::Poll(float /*now*/, std::vector<TransportEvent>& events) {
  if (host_ == nullptr) return;
  ServicingScope scope(this);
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
          ApplyPeerLimits(e.peer);
          peers_[id] = std::move(p);
        }
        peers_[id]->connected = true;
        TransportEvent out;
        out.type = TransportEvent::Type::Connected;
        out.connection = id;
        events.push_back(std::move(out));
        break;
      }
      case ENET_EVENT_TYPE_RECEIVE: {
        auto it = peers_.find(IdOf(e.peer));
        if (it != peers_.end() && !it->second->closing) {
          it->second->counters.bytesIn += e.packet->dataLength;
          ++it->second->counters.messagesIn;
          TransportEvent out;
          out.type = TransportEvent::Type::Data;
          out.connection = it->first;
          out.data.assign(e.packet->data, e.packet->data + e.packet->dataLength);
          events.push_back(std::move(out));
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
  enet_host_flush(host_);
}

void EnetTransport::Disconnect(ConnectionId connection) {
  auto it = peers_.find(connection);
  if (it == peers_.end() || it->second->closing) return;
  it->second->closing = true;
  enet_peer_disconnect_later(it->second->peer, kCloseCode);
}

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
  std::erase_if(peers_, [](const auto& entry) { return !entry.second->connected; });
  // Keep servicing until every close is acknowledged (queued data goes first), or the time is up.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration<float>(options_.shutdownFlushSeconds);
  ENetEvent e;
  while (!peers_.empty() && Clock::now() < deadline) {
    const int r = enet_host_service(host_, &e, 5);
    if (r < 0) break;
    if (r == 0) continue;
    if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
    if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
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
  if (host_ != nullptr) enet_host_destroy(host_);
  host_ = nullptr;
  port_ = 0;
  peers_.clear();
}

void EnetTransport::SetTimeout(float seconds) {
  if (!(seconds >= 0.5f && seconds <= 60.0f)) return;
  options_.timeoutSeconds = seconds;
  for (auto& [id, p] : peers_) ApplyPeerLimits(p->peer);
}

TransportCounters EnetTransport::Counters(ConnectionId connection) const {
  auto it = peers_.find(connection);
  return it == peers_.end() ? TransportCounters{} : it->second->counters;
}

size_t EnetTransport::PendingFragmentedMessages() const {
  if (host_ == nullptr) return 0;
  size_t count = 0;
  for (size_t i = 0; i < host_->peerCount; ++i) {
    const ENetPeer& peer = host_->peers[i];
    if (peer.channels == nullptr) continue;
    for (size_t c = 0; c < peer.channelCount; ++c) {
      ENetList& list = peer.channels[c].incomingReliableCommands;
      for (ENetListIterator it = enet_list_begin(&list); it != enet_list_end(&list); it = enet_list_next(it)) {
        const auto* command = reinterpret_cast<const ENetIncomingCommand*>(it);
        if (command->fragmentsRemaining > 0) ++count;
      }
    }
  }
  return count;
}

}  // namespace skiprock::net
