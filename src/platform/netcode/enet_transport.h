#pragma once
// The real transport: ENet over UDP, one reliable ordered channel for everything, and a second
// channel of unreliable copies of recent messages once the link loses datagrams (copy_channel.h),
// when both ends open it (an end that opens one channel gets none).
//
// Debian's ENet (1.3.17) trusts the fragment count of a fragment-start command: it allocates a
// bitmap for that many fragments while only the data bytes count against the waiting-data limit,
// so one connected peer could grow our memory by hundreds of megabytes with little traffic. The
// transport therefore inspects every datagram before ENet handles it (ENet's intercept hook) and
// drops those whose fragment commands do not describe a message we would accept (see
// enet_guard.h). It also sets the host's packet-size, waiting-data, duplicate-peer and timeout
// limits from EnetOptions.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/netcode/enet_guard.h"
#include "platform/netcode/socket_options.h"
#include "platform/netcode/transport.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace skiprock::net {

int EnetIntercept(_ENetHost* host, _ENetEvent* event);

struct EnetOptions : SocketOptions {
  /// Connections a server holds at once: well above a match, so that handshakes in progress and
  /// connections waiting for approval leave room for real players.
  size_t maxPeers = 64;
  /// Connections from one IP address, below a match's ten players so that one address cannot
  /// take a match (a household still fits).
  size_t maxPeersPerAddress = 4;
  /// Handshakes in progress from one IP address; further connects from it wait (ENet sends
  /// them again).
  size_t maxPendingPerAddress = 4;
  /// A handshake that has not completed in this time is dropped while the peer table is more than
  /// half full, and after four times as long otherwise (ENet alone would keep it 30 s).
  float pendingTimeoutSeconds = 2.0f;
  /// Incoming reliable commands one peer may have waiting (behind a sequence gap); ENet counts
  /// only their data against `maxWaitingBytes`, while each costs it a command and a packet.
  size_t maxQueuedCommandsPerPeer = 1024;
  /// Bytes a peer may have waiting for reassembly and delivery.
  size_t maxWaitingBytes = 1024 * 1024;
  /// Events handled per Poll; the rest wait for the next Poll, so a flood cannot stall a frame.
  size_t maxEventsPerPoll = 4096;
  /// At a full table the oldest unproven connection gives way to a new connect (see MakeRoom); off
  /// only for the tests that show what it prevents.
  bool makeRoom = true;
  /// The fragment guard; off only for the test that shows what it prevents.
  bool guardFragments = true;
  /// Copies of recent messages once a link loses datagrams (copy_channel.h); off only for the
  /// bench that shows what they save.
  bool copies = true;

  /// Why the options cannot be used (the shared ones first), or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

class EnetTransport final : public Transport {
 public:
  explicit EnetTransport(EnetOptions options = {});
  ~EnetTransport() override;
  EnetTransport(const EnetTransport&) = delete;
  EnetTransport& operator=(const EnetTransport&) = delete;

  /// Binds 0.0.0.0:port (0 picks a free port).
  bool Listen(uint16_t port) override;
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return port_; }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  /// `now` is not used: ENet keeps its own clock for acknowledgements and timeouts.
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  void Trust(ConnectionId connection) override;
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return options_.maxMessageBytes; }

  const EnetOptions& options() const { return options_; }
  /// Datagrams the guard refused so far.
  uint64_t guardRejections() const { return guard_.rejected(); }
  /// Connect attempts refused by the per-address caps, and handshakes dropped at their deadline.
  uint64_t connectsRefused() const { return connectsRefused_; }
  /// Unproven connections (handshakes, then connections the layer has not admitted) that gave
  /// their slot to a newcomer at a full table.
  uint64_t evictions() const { return evictions_; }
  uint64_t handshakesExpired() const { return handshakesExpired_; }
  /// Datagrams dropped because their peer had too many commands waiting.
  uint64_t queueRefusals() const { return queueRefusals_; }
  /// Copies of recent messages sent on the copies channel so far.
  uint64_t copiesSent() const { return copiesSent_; }
  /// Incoming fragmented messages ENet is assembling right now, over all peers (for tests).
  size_t PendingFragmentedMessages() const;
  /// Incoming reliable commands ENet holds (waiting for their turn), over all peers (for tests).
  size_t QueuedIncomingCommands() const;
  /// The ENet host, for tests that must speak raw ENet next to the transport; null when stopped.
  _ENetHost* host() const { return host_; }

 private:
  struct Peer;
  bool CreateHost(bool server, uint16_t port);
  void ApplyPeerLimits(_ENetPeer* peer) const;
  /// Copies of its recent messages, once the peer's link lost a datagram and when it reads them.
  void SendCopies(Peer& p);
  /// Calls `visit` with every incoming reliable command ENet holds, over all peers.
  template <class F>
  void ForEachIncomingCommand(F&& visit) const;
  void DestroyHost();
  /// False when a datagram must not reach ENet: a connect beyond the per-address caps, or more
  /// from a peer that has too many commands waiting.
  bool Admit(std::span<const uint8_t> datagram);
  /// At a full table, the oldest unproven connection gives way to a new connect: a handshake in
  /// progress first, else a connection the layer has not admitted (reported closed at the next Poll).
  void MakeRoom();
  /// Handshakes past their deadline go; connected peers silent past the timeout are reported.
  void Expire(std::vector<TransportEvent>& events);
  friend int EnetIntercept(_ENetHost* host, struct _ENetEvent* event);

  EnetOptions options_;
  EnetGuard guard_;
  _ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  ConnectionId nextConnection_ = 1;
  std::unordered_map<ConnectionId, std::unique_ptr<Peer>> peers_;
  /// When each incoming handshake was first seen (by peer slot), ENet's clock.
  std::unordered_map<const _ENetPeer*, uint32_t> handshakeSeen_;
  /// ENet's clock at the last expiry pass.
  std::optional<uint32_t> lastExpiry_;
  uint64_t connectsRefused_ = 0;
  uint64_t handshakesExpired_ = 0;
  uint64_t evictions_ = 0;
  /// Connections closed to make room, reported at the next Poll.
  std::vector<TransportEvent> evicted_;
  uint64_t queueRefusals_ = 0;
  uint64_t copiesSent_ = 0;
};

/// Starts ENet once per process (reference-counted); the transport and the benchmarks call it.
bool EnetAcquire();
void EnetRelease();

}  // namespace skiprock::net
