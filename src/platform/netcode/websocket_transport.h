#pragma once
// The browser's door: WebSocket over TCP (RFC 6455), optionally inside TLS (wss), for both ends.
//
// One binary WebSocket message is one transport message; the upgrade is a GET of "/play" (any
// other path is answered 404 and closed); permessage-deflate is off (the layer compresses on its
// own). Everything runs on the caller's thread inside Poll, Flush and Shutdown, like the ENet
// transport; the sockets are non-blocking and nothing waits.
//
// The guards an ENet server has hold here too: a whole-upgrade deadline, the largest message, a
// bound on the bytes waiting to be sent to one peer, per-address and total connection caps
// (loopback exempt from the first), a silence timeout kept with pings, and a connection that
// breaks the framing rules (bad opcode, unmasked client frame, oversize, bad fragmentation, a
// flood of control frames) is closed with a rate-limited warning.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/netcode/socket_options.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {

struct WebSocketOptions : SocketOptions {
  /// Connections a server holds at once, upgrades in progress included; when it is full, the
  /// oldest upgrade in progress gives its place to a new connection, so that slow or silent
  /// sockets cannot keep a real player out.
  size_t maxConnections = 1024;
  /// Connections from one IP address (upgrades in progress included).
  size_t maxConnectionsPerAddress = 4;
  /// From the TCP accept (or connect) to a finished upgrade, TLS handshake included.
  float handshakeSeconds = 2.0f;
  /// Bytes that may wait to be sent to one peer; a peer that stops reading is cut off beyond it.
  size_t maxQueuedBytes = 1024 * 1024;
  /// Pings and pongs one peer may send per second (averaged over a few seconds).
  float maxControlFramesPerSecond = 50.0f;
  /// Completions handled per Poll; the rest wait for the next Poll, so a flood cannot stall a frame.
  size_t maxHandlersPerPoll = 8192;

  /// Server: with both set, the port speaks only wss, with this certificate chain and key (PEM).
  std::string tlsCertFile;
  std::string tlsKeyFile;
  /// Client: connect with wss.
  bool tls = false;
  /// Client, wss: trust these certificates (PEM) instead of the system's store.
  std::string caFile;
  /// Client, wss: accept any certificate (a test setup; the caller warns about it).
  bool insecure = false;

  /// Why the options cannot be used (the shared ones first), or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

/// What the guards did, for logs, metrics and tests.
struct WebSocketGuardCounters {
  uint64_t refusedAtCapacity = 0;  ///< connections refused by the total or per-address cap
  uint64_t evictedHandshakes = 0;  ///< upgrades in progress cut to make room for a new one
  uint64_t failedUpgrades = 0;     ///< deadline passed, bad request, other path, TLS failure
  uint64_t protocolErrors = 0;     ///< connections closed for breaking the framing rules
  uint64_t floodsCut = 0;          ///< connections closed for a flood of control frames
  uint64_t slowReadersCut = 0;     ///< connections closed because too much waited for them
};

class WebSocketTransport final : public Transport {
 public:
  explicit WebSocketTransport(WebSocketOptions options = {});
  ~WebSocketTransport() override;
  WebSocketTransport(const WebSocketTransport&) = delete;
  WebSocketTransport& operator=(const WebSocketTransport&) = delete;

  /// Binds the options' address on TCP `port` (0 picks a free port). False (with a logged reason)
  /// when the port is taken or the certificate or key cannot be loaded.
  bool Listen(uint16_t port) override;
  /// Resolves `host` now (as ENet does), then connects, upgrades and reports Connected.
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override;
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return options_.maxMessageBytes; }

  const WebSocketOptions& options() const { return options_; }
  /// Whether this transport speaks wss.
  bool secure() const { return options_.tls || !options_.tlsCertFile.empty(); }
  const WebSocketGuardCounters& guardCounters() const;
  /// Connections held now, upgrades in progress included.
  size_t ConnectionCount() const;

  struct Impl;

 private:
  WebSocketOptions options_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiprock::net
