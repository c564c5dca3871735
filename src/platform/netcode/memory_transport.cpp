/*
 * Carries messages between endpoints in one process over a simulated lossy link. MemoryNetwork
 * maps ports to addresses and holds datagrams in flight per receiver, ordered by due time.
 * MemoryTransport builds a reliable ordered stream on top with sequence numbers, cumulative acks
 * and retransmission. Poll drives it: it moves the endpoint's clock, hands over pending events,
 * handles the datagrams that are due and then pumps each connection, so an endpoint that is not
 * polled neither receives, acknowledges nor retransmits.
 */
#include "platform/netcode/memory_transport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/netcode/copy_channel.h"

namespace skiprock::net {

namespace {
// After this long without sending, Pump sends a ping, which refreshes the peer's lastReceive. It
// has to stay well below the peer's timeout, or an idle link would be dropped.
constexpr float kKeepAliveSeconds = 0.25f;
/// Messages a receiver holds beyond a gap before it refuses more (a flood cannot grow it forever).
constexpr uint64_t kReceiveWindow = 8192;
}  // namespace

// ---------------------------------------------------------------- network

MemoryNetwork::MemoryNetwork(uint64_t seed) : model_(seed) {}

MemoryNetwork::~MemoryNetwork() {
  // Endpoints that outlive the network must not call back into it.
  for (auto& [address, endpoint] : endpoints_) endpoint->network_ = nullptr;
}

// The caller owns the transport; the map keeps a raw pointer that stays valid because the
// transport's destructor unregisters it. AddressOfPort uses 0 for "nobody", so no endpoint may get
// address 0.
std::unique_ptr<MemoryTransport> MemoryNetwork::CreateTransport() {
  const uint32_t address = nextAddress_++;
  std::unique_ptr<MemoryTransport> t(new MemoryTransport(*this, address));
  endpoints_[address] = t.get();
  return t;
}

// On bad conditions the old ones stay in force. Datagrams already in flight keep the due time they
// were given.
bool MemoryNetwork::SetConditions(const LinkConditions& conditions) {
  if (conditions.Validate()) return false;
  model_.SetConditions(conditions);
  return true;
}

// Drops what was still on its way to this endpoint. What the endpoint sent waits in the receivers'
// queues, so its last close still arrives.
void MemoryNetwork::Unregister(uint32_t address) {
  endpoints_.erase(address);
  ReleasePort(address);
  inFlight_.erase(address);
}

// Returns the bound port, or 0 when the requested port is taken or no free one was found.
uint16_t MemoryNetwork::BindPort(uint32_t address, uint16_t port) {
  if (port == 0) {
    for (int tries = 0; tries < 65536; ++tries) {
      const uint16_t candidate = nextEphemeralPort_;
      // The cursor moves on even when the candidate is taken, and wraps from 65535 to 40000, so a
      // port just released is not the first one handed out again.
      nextEphemeralPort_ = nextEphemeralPort_ == 65535 ? 40000 : static_cast<uint16_t>(nextEphemeralPort_ + 1);
      if (!ports_.contains(candidate)) {
        port = candidate;
        break;
      }
    }
    if (port == 0) return 0;
  }
  if (ports_.contains(port)) return 0;
  ports_[port] = address;
  return port;
}

void MemoryNetwork::ReleasePort(uint32_t address) {
  std::erase_if(ports_, [address](const auto& entry) { return entry.second == address; });
}

uint32_t MemoryNetwork::AddressOfPort(uint16_t port) const {
  auto it = ports_.find(port);
  return it == ports_.end() ? 0 : it->second;
}

// Cuts both directions, for reliable datagrams too, but only at Transmit: what is already in
// flight still arrives.
void MemoryNetwork::SetSevered(const MemoryTransport& endpoint, bool severed) {
  if (severed) {
    severed_.insert(endpoint.address_);
  } else {
    severed_.erase(endpoint.address_);
  }
}

// A reliable datagram skips the loss and duplication draws but still gets the delay, and a severed
// link still swallows it. The draws must keep the order lost, duplicated, delays, or the same seed
// gives a different run.
void MemoryNetwork::Transmit(const Datagram& datagram, float now, bool reliable) {
  ++datagramsSent_;
  if (!severed_.empty() && (severed_.contains(datagram.from) || severed_.contains(datagram.to))) {
    ++datagramsLost_;
    return;
  }
  if (!reliable && model_.Lost()) {
    ++datagramsLost_;
    return;
  }
  int copies = 1;
  if (!reliable && model_.Duplicated()) {
    copies = 2;
    ++datagramsDuplicated_;
  }
  auto& queue = inFlight_[datagram.to];
  // Without latency or jitter a datagram is due at once, whatever the receiver's clock says: the
  // ends may be worlds started at different times (a server's bots join a running match).
  const bool instant = conditions().latency <= 0.0f && conditions().jitter <= 0.0f;
  for (int i = 0; i < copies; ++i) {
    const float delay = model_.Delay();
    // Each copy draws its own delay, so twins can arrive apart. With latency 0.1, jitter 0.05 and
    // a draw of 0.4, a datagram sent at 2.0 is due at 2.12. Minus infinity sorts before any
    // receiver's clock.
    queue.emplace(instant ? -std::numeric_limits<float>::infinity() : now + delay, datagram);
  }
}

// Takes everything due up to and including `now`. Due times come from the sender's clock and are
// compared with the receiver's, so on a link with delay both ends must be polled on one time line.
void MemoryNetwork::Collect(uint32_t address, float now, std::vector<Datagram>& out) {
  auto it = inFlight_.find(address);
  if (it == inFlight_.end()) return;
  auto& queue = it->second;
  auto end = queue.upper_bound(now);
  for (auto d = queue.begin(); d != end; ++d) out.push_back(std::move(d->second));
  queue.erase(queue.begin(), end);
}

// ---------------------------------------------------------------- endpoint

struct MemoryTransport::Connection {
  // An outgoing connection starts as Connecting and opens on Accept; an incoming one starts Open.
  // There is no closed state: Pump returns false and Poll erases the connection.
  enum class State { Connecting, Open, Closing };
  struct Unacked {
    Kind kind;
    std::vector<uint8_t> payload;
    float sentAt;
  };

  ConnectionId id = 0;
  uint32_t peerAddress = 0;
  // 0 until the Accept tells us the peer's id.
  ConnectionId peerConnection = 0;
  State state = State::Connecting;
  // Data and Close share this numbering, so a close is delivered after all data sent before it. It
  // starts at 1 because `delivered` 0 means nothing has arrived yet.
  uint64_t nextSequence = 1;
  std::map<uint64_t, Unacked> unacked;
  /// Highest message number delivered in order.
  uint64_t delivered = 0;
  // Messages that arrived ahead of a gap, by number, until the missing ones come.
  std::map<uint64_t, std::pair<Kind, std::vector<uint8_t>>> early;
  float lastReceive = 0.0f;
  float lastSend = 0.0f;
  float lastConnectAttempt = 0.0f;
  // Set by each sequenced datagram and cleared by a single ack in Pump, so a burst costs one ack
  // per Poll.
  bool ackOwed = false;
  bool closedByPeer = false;
  /// A retransmission happened: data datagrams carry copies from now on.
  bool lossy = false;
  TransportCounters counters;
};

MemoryTransport::MemoryTransport(MemoryNetwork& network, uint32_t address) : network_(&network), address_(address) {}

MemoryTransport::~MemoryTransport() {
  if (network_ == nullptr) return;
  // The farewell needs the network, so it goes out before the endpoint unregisters.
  if (!vanished_) CloseAll(true);
  network_->Unregister(address_);
}

MemoryTransport::Connection* MemoryTransport::Find(ConnectionId id) {
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : it->second.get();
}

const MemoryTransport::Connection* MemoryTransport::Find(ConnectionId id) const {
  auto it = connections_.find(id);
  return it == connections_.end() ? nullptr : it->second.get();
}

float MemoryTransport::RetransmitInterval() const { return network_->model_.RetransmitInterval(); }

bool MemoryTransport::Listen(uint16_t port) {
  // A nonzero port_ also means "listening", so a second Listen fails until Shutdown.
  if (network_ == nullptr || vanished_ || port_ != 0) return false;
  port_ = network_->BindPort(address_, port);
  return port_ != 0;
}

// A port without a listener, or our own, still returns true; the failure comes as a ConnectFailed
// event at the next Poll. False means this endpoint has no network any more.
bool MemoryTransport::Connect(const std::string& /*host*/, uint16_t port) {
  if (network_ == nullptr || vanished_) return false;
  auto c = std::make_unique<Connection>();
  c->id = nextConnection_++;
  c->lastReceive = now_;
  c->lastConnectAttempt = now_;
  const uint32_t peer = network_->AddressOfPort(port);
  if (peer == 0 || peer == address_) {
    TransportEvent e;
    e.type = TransportEvent::Type::Disconnected;
    e.connection = c->id;
    e.reason = DisconnectReason::ConnectFailed;
    pendingEvents_.push_back(std::move(e));
    return true;
  }
  c->peerAddress = peer;
  SendDatagram(*c, Kind::Connect, 0, {});
  connections_[c->id] = std::move(c);
  return true;
}

// True means accepted for sending, not delivered. The message stays in `unacked` until an ack
// covers it.
bool MemoryTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  Connection* c = Find(connection);
  if (c == nullptr || c->state != Connection::State::Open || message.size() > kMaxMessage) return false;
  const uint64_t sequence = c->nextSequence++;
  std::vector<uint8_t> payload(message.begin(), message.end());
  // Taken before the new message enters `unacked`, or the datagram would carry a copy of itself.
  auto copies = CopiesFor(*c);
  c->unacked[sequence] = {Kind::Data, payload, now_};
  SendDatagram(*c, Kind::Data, sequence, std::move(payload), false, std::move(copies));
  c->counters.bytesOut += message.size();
  ++c->counters.messagesOut;
  return true;
}

std::vector<std::pair<uint64_t, std::vector<uint8_t>>> MemoryTransport::CopiesFor(const Connection& c) const {
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> copies;
  if (!c.lossy) return copies;
  size_t used = 0;
  // Walks from newest to oldest so the budget goes to the latest messages, and inserts at the
  // front so the receiver gets them in ascending order. A message too large to copy is skipped;
  // the first that would exceed the budget ends the search.
  for (auto it = c.unacked.rbegin(); it != c.unacked.rend(); ++it) {
    const Connection::Unacked& u = it->second;
    if (u.kind != Kind::Data || u.payload.size() > CopySender::kMaxCopiedBytes) continue;
    if (used + u.payload.size() > CopySender::kBudgetBytes) break;
    used += u.payload.size();
    copies.emplace(copies.begin(), it->first, u.payload);
  }
  return copies;
}

void MemoryTransport::SendDatagram(Connection& c, Kind kind, uint64_t sequence, std::vector<uint8_t> payload,
                                   bool reliable, std::vector<std::pair<uint64_t, std::vector<uint8_t>>> copies) {
  if (network_ == nullptr || vanished_) return;
  MemoryNetwork::Datagram d;
  d.from = address_;
  d.to = c.peerAddress;
  d.fromConnection = c.id;
  d.toConnection = c.peerConnection;
  d.kind = kind;
  d.sequence = sequence;
  d.payload = std::move(payload);
  d.copies = std::move(copies);
  network_->Transmit(d, now_, reliable);
  c.lastSend = now_;
}

void MemoryTransport::Poll(float now, std::vector<TransportEvent>& events) {
  if (network_ == nullptr || vanished_) return;
  // The clock never runs backwards, even if the caller passes an earlier time.
  now_ = std::max(now_, now);
  for (auto& e : pendingEvents_) events.push_back(std::move(e));
  pendingEvents_.clear();

  std::vector<Datagram> arrived;
  // Arrivals come before Pump, so fresh acks spare needless retransmissions and new data is
  // acknowledged in the same Poll.
  network_->Collect(address_, now_, arrived);
  for (const Datagram& d : arrived) Handle(d, events);

  for (auto it = connections_.begin(); it != connections_.end();) {
    if (Pump(*it->second, events)) {
      ++it;
    } else {
      it = connections_.erase(it);
    }
  }
}

void MemoryTransport::Handle(const Datagram& d, std::vector<TransportEvent>& events) {
  if (d.kind == Kind::Connect) {
    // Without a listener the connect is ignored, and the other end keeps trying until its timeout.
    if (port_ == 0) return;
    for (auto& [id, c] : connections_) {
      if (c->peerAddress == d.from && c->peerConnection == d.fromConnection) {
        SendDatagram(*c, Kind::Accept, 0, {});  // our accept was lost or is late: say it again
        return;
      }
    }
    auto c = std::make_unique<Connection>();
    c->id = nextConnection_++;
    c->peerAddress = d.from;
    c->peerConnection = d.fromConnection;
    c->state = Connection::State::Open;
    c->lastReceive = now_;
    SendDatagram(*c, Kind::Accept, 0, {});
    TransportEvent e;
    e.type = TransportEvent::Type::Connected;
    e.connection = c->id;
    events.push_back(std::move(e));
    connections_[c->id] = std::move(c);
    return;
  }

  Connection* c = Find(d.toConnection);
  if (c == nullptr || c->peerAddress != d.from) return;
  // Filters out datagrams from another connection of the same peer.
  if (c->peerConnection != 0 && c->peerConnection != d.fromConnection) return;
  c->lastReceive = now_;
  switch (d.kind) {
    case Kind::Accept:
      if (c->state == Connection::State::Connecting) {
        c->peerConnection = d.fromConnection;
        c->state = Connection::State::Open;
        TransportEvent e;
        e.type = TransportEvent::Type::Connected;
        e.connection = c->id;
        events.push_back(std::move(e));
      }
      break;
    case Kind::Data:
    case Kind::Close:
      // Data that overtakes the Accept is dropped without an ack, so the sender repeats it once we
      // are open.
      if (c->state == Connection::State::Connecting) break;
      // Copies go first, because they are older and may fill the gap: with 4 delivered, message 7
      // carrying copies of 5 and 6 delivers all three at once.
      for (const auto& [sequence, payload] : d.copies) {
        Datagram copy;
        copy.sequence = sequence;
        copy.payload = payload;
        HandleSequenced(*c, copy, events);
      }
      HandleSequenced(*c, d, events);
      break;
    // Acks are cumulative: with 4, 5 and 6 waiting, ack 5 leaves 6, and a late ack 3 changes
    // nothing.
    case Kind::Ack: c->unacked.erase(c->unacked.begin(), c->unacked.upper_bound(d.sequence)); break;
    case Kind::Ping:
    case Kind::Connect: break;
  }
}

void MemoryTransport::HandleSequenced(Connection& c, const Datagram& d, std::vector<TransportEvent>& events) {
  // Duplicates are acknowledged too, since a repeat may mean that our earlier ack was lost.
  c.ackOwed = true;
  if (c.closedByPeer || d.sequence <= c.delivered) return;  // a duplicate or a retransmission we had
  if (d.sequence > c.delivered + 1) {
    // With 10 delivered, numbers up to 8202 are held. Anything beyond is dropped and not
    // acknowledged, so the sender repeats it.
    if (d.sequence - c.delivered <= kReceiveWindow) c.early.emplace(d.sequence, std::make_pair(d.kind, d.payload));
    return;
  }
  Deliver(c, d.kind, d.payload, events);
  c.delivered = d.sequence;
  // Releases the run that the new message completed: with 4 delivered and 6 held, the arrival of 5
  // delivers 5 and then 6. A close ends the run.
  for (auto it = c.early.begin(); it != c.early.end() && it->first == c.delivered + 1 && !c.closedByPeer;) {
    Deliver(c, it->second.first, std::move(it->second.second), events);
    c.delivered = it->first;
    it = c.early.erase(it);
  }
}

void MemoryTransport::Deliver(Connection& c, Kind kind, std::vector<uint8_t> payload,
                              std::vector<TransportEvent>& events) {
  TransportEvent e;
  e.connection = c.id;
  if (kind == Kind::Close) {
    c.closedByPeer = true;
    e.type = TransportEvent::Type::Disconnected;
    e.reason = DisconnectReason::ClosedByPeer;
  } else {
    c.counters.bytesIn += payload.size();
    ++c.counters.messagesIn;
    e.type = TransportEvent::Type::Data;
    e.data = std::move(payload);
  }
  events.push_back(std::move(e));
}

// Does the timed work of one connection. False tells Poll to erase it, so Pump itself must not
// change connections_.
bool MemoryTransport::Pump(Connection& c, std::vector<TransportEvent>& events) {
  auto ended = [&](DisconnectReason reason) {
    TransportEvent e;
    e.type = TransportEvent::Type::Disconnected;
    e.connection = c.id;
    e.reason = reason;
    events.push_back(std::move(e));
    return false;
  };
  // Deliver already reported the disconnect, so no second event is added here.
  if (c.closedByPeer) {
    // The close is acknowledged without loss, so the closing side need not wait for its timeout.
    SendDatagram(c, Kind::Ack, c.delivered, {}, true);
    return false;
  }
  const float rto = RetransmitInterval();
  if (c.state == Connection::State::Connecting) {
    if (now_ - c.lastReceive > timeout_) return ended(DisconnectReason::ConnectFailed);
    if (now_ - c.lastConnectAttempt >= rto) {
      c.lastConnectAttempt = now_;
      SendDatagram(c, Kind::Connect, 0, {});
    }
    return true;
  }
  // Checked before the closing state, so a close that the peer never acknowledges ends as
  // TimedOut.
  if (now_ - c.lastReceive > timeout_) return ended(DisconnectReason::TimedOut);
  if (c.state == Connection::State::Closing && c.unacked.empty()) return ended(DisconnectReason::ClosedLocally);
  for (auto& [sequence, u] : c.unacked) {
    // With latency 0.1 and jitter 0.05 the interval is 0.35 s: a message sent at 1.0 goes out
    // again at the first Poll from 1.35 on.
    if (now_ - u.sentAt >= rto) {
      u.sentAt = now_;
      c.lossy = true;
      SendDatagram(c, u.kind, sequence, u.payload);
    }
  }
  if (c.ackOwed) {
    c.ackOwed = false;
    SendDatagram(c, Kind::Ack, c.delivered, {});
  }
  if (now_ - c.lastSend >= kKeepAliveSeconds) SendDatagram(c, Kind::Ping, 0, {});
  return true;
}

// An open connection lingers: its close is retransmitted like data, incoming messages are still
// delivered, and ClosedLocally is reported once everything is acknowledged. A connection still
// connecting ends at once, with its event kept for the next Poll.
void MemoryTransport::Disconnect(ConnectionId connection) {
  Connection* c = Find(connection);
  if (c == nullptr || c->state == Connection::State::Closing) return;
  if (c->state == Connection::State::Connecting) {
    TransportEvent e;
    e.type = TransportEvent::Type::Disconnected;
    e.connection = c->id;
    e.reason = DisconnectReason::ClosedLocally;
    pendingEvents_.push_back(std::move(e));
    connections_.erase(connection);
    return;
  }
  c->state = Connection::State::Closing;
  const uint64_t sequence = c->nextSequence++;
  c->unacked[sequence] = {Kind::Close, {}, now_};
  SendDatagram(*c, Kind::Close, sequence, {});
}

// Drops all connections without reporting them, along with events not yet polled. Without `flush`
// the peers hear nothing and notice only by their timeout.
void MemoryTransport::CloseAll(bool flush) {
  for (auto& [id, c] : connections_) {
    if (!flush || c->state == Connection::State::Connecting) continue;
    // A lingering close: what was never acknowledged goes out once more without loss, then the close.
    for (auto& [sequence, u] : c->unacked) SendDatagram(*c, u.kind, sequence, u.payload, true);
    // A connection in Closing has already sent its numbered close, which the loop above repeats if
    // it is still unacknowledged.
    if (c->state == Connection::State::Open && !c->closedByPeer)
      SendDatagram(*c, Kind::Close, c->nextSequence++, {}, true);
  }
  connections_.clear();
  pendingEvents_.clear();
  if (network_ != nullptr) network_->ReleasePort(address_);
  port_ = 0;
}

// The endpoint stays registered and may listen or connect again.
void MemoryTransport::Shutdown() {
  if (network_ == nullptr || vanished_) return;
  CloseAll(true);
}

// Plays an endpoint that dies without a word; unlike Shutdown it is final.
void MemoryTransport::Vanish() {
  if (network_ == nullptr) return;
  CloseAll(false);
  vanished_ = true;
}

// Counters go with their connection: an unknown or ended one reads as a default value.
TransportCounters MemoryTransport::Counters(ConnectionId connection) const {
  const Connection* c = Find(connection);
  return c ? c->counters : TransportCounters{};
}

}  // namespace skiprock::net
