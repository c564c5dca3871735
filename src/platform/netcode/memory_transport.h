#pragma once
// An in-process transport for tests: every world of a test gets a MemoryTransport from one shared
// MemoryNetwork, and the network carries datagrams between them with optional latency, jitter,
// loss and duplicates. Each connection still is one reliable, ordered stream: the endpoints number
// their messages, acknowledge them, retransmit what was lost and drop duplicates, much as a real
// UDP transport would; once a connection lost a datagram, each new one carries copies of the
// messages not yet acknowledged, as the ENet transport's copies channel does. Time is only what Poll is given (the
// worlds' game time), and the simulator draws from its own seeded random source, so a test run is deterministic.
//
//   MemoryNetwork network;                   // one per test
//   auto server = network.CreateTransport(); // hand to NetworkManager::SetTransport
//   auto client = network.CreateTransport();
//   network.SetConditions({.latency = 0.05f, .jitter = 0.02f, .loss = 0.1f});
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/netcode/link_model.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {

class MemoryTransport;

class MemoryNetwork {
 public:
  explicit MemoryNetwork(uint64_t seed = 1);
  ~MemoryNetwork();
  MemoryNetwork(const MemoryNetwork&) = delete;
  MemoryNetwork& operator=(const MemoryNetwork&) = delete;

  /// A new endpoint on this network. The network must outlive it.
  std::unique_ptr<MemoryTransport> CreateTransport();

  /// Ignored (and false) when the conditions do not validate.
  bool SetConditions(const LinkConditions& conditions);
  const LinkConditions& conditions() const { return model_.conditions(); }

  /// While severed, every datagram from or to `endpoint` is lost (a phone in a tunnel).
  void SetSevered(const MemoryTransport& endpoint, bool severed);

  /// Datagrams handed to the link / lost / duplicated so far (for tests).
  uint64_t datagramsSent() const { return datagramsSent_; }
  uint64_t datagramsLost() const { return datagramsLost_; }
  uint64_t datagramsDuplicated() const { return datagramsDuplicated_; }

 private:
  friend class MemoryTransport;
  enum class Kind : uint8_t { Connect, Accept, Data, Close, Ack, Ping };
  struct Datagram {
    uint32_t from = 0;
    uint32_t to = 0;
    ConnectionId fromConnection = 0;
    ConnectionId toConnection = 0;
    Kind kind = Kind::Data;
    /// Data and Close: the message number; Ack: the highest number received in order.
    uint64_t sequence = 0;
    std::vector<uint8_t> payload;
    /// Data: messages before it that ride along again (number, message), oldest first.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> copies;
  };

  void Unregister(uint32_t address);
  /// Port 0 picks a free one; returns the bound port, or 0 when it is taken.
  uint16_t BindPort(uint32_t address, uint16_t port);
  void ReleasePort(uint32_t address);
  /// 0 when nobody listens there.
  uint32_t AddressOfPort(uint16_t port) const;
  /// Puts a datagram on the link; `reliable` bypasses loss (a closing endpoint's last words).
  void Transmit(const Datagram& datagram, float now, bool reliable);
  /// Moves the datagrams due at `now` for `address` into `out`, in arrival order.
  void Collect(uint32_t address, float now, std::vector<Datagram>& out);

  LinkModel model_;
  uint32_t nextAddress_ = 1;
  uint16_t nextEphemeralPort_ = 40000;
  std::unordered_map<uint32_t, MemoryTransport*> endpoints_;
  std::unordered_set<uint32_t> severed_;
  std::unordered_map<uint16_t, uint32_t> ports_;
  std::unordered_map<uint32_t, std::multimap<float, Datagram>> inFlight_;
  uint64_t datagramsSent_ = 0;
  uint64_t datagramsLost_ = 0;
  uint64_t datagramsDuplicated_ = 0;
};

class MemoryTransport final : public Transport {
 public:
  ~MemoryTransport() override;

  bool Listen(uint16_t port) override;
  /// `host` is not looked at: every endpoint of the network is "local".
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return port_; }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override { timeout_ = seconds; }
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return kMaxMessage; }

  /// Goes silent at once, as a killed process would: nothing more is sent or received, and no
  /// close reaches the peers, which notice only through their timeout.
  void Vanish();
  size_t ConnectionCount() const { return connections_.size(); }

  static constexpr size_t kMaxMessage = 1024 * 1024;

 private:
  friend class MemoryNetwork;
  struct Connection;
  using Datagram = MemoryNetwork::Datagram;
  using Kind = MemoryNetwork::Kind;
  MemoryTransport(MemoryNetwork& network, uint32_t address);

  Connection* Find(ConnectionId id);
  const Connection* Find(ConnectionId id) const;
  void Handle(const Datagram& datagram, std::vector<TransportEvent>& events);
  void HandleSequenced(Connection& c, const Datagram& datagram, std::vector<TransportEvent>& events);
  void Deliver(Connection& c, Kind kind, std::vector<uint8_t> payload, std::vector<TransportEvent>& events);
  void SendDatagram(Connection& c, Kind kind, uint64_t sequence, std::vector<uint8_t> payload, bool reliable = false,
                    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> copies = {});
  /// Once the connection lost a datagram: its unacknowledged messages, newest first, within the
  /// budget the ENet transport's copies have (copy_channel.h).
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> CopiesFor(const Connection& c) const;
  /// Retransmissions, acknowledgements, keep-alives and timeouts; false when the connection ended.
  bool Pump(Connection& c, std::vector<TransportEvent>& events);
  float RetransmitInterval() const;
  void CloseAll(bool flush);

  MemoryNetwork* network_;
  uint32_t address_;
  uint16_t port_ = 0;
  bool vanished_ = false;
  float now_ = 0.0f;
  float timeout_ = 5.0f;
  ConnectionId nextConnection_ = 1;
  std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
  std::vector<TransportEvent> pendingEvents_;
};

}  // namespace skiprock::net
