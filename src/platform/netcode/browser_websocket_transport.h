#pragma once
// The browser's WebSocket as a transport (emscripten/websocket.h): the client end only, for the
// game running in a page. One binary WebSocket message is one transport message; the server's
// door answers the upgrade on "/play".
//
// The browser runs the socket on the page's event loop and hands each event to a callback
// between two frames; the callbacks only queue, and Poll reports what was queued, in order, so
// the layer above sees the same sequence of events as from any other transport.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/netcode/transport.h"
#include "platform/netcode/websocket_url.h"

namespace skiprock::net {

struct BrowserWebSocketOptions {
  /// The scheme when the address names none: wss for a page served over HTTPS (a browser lets
  /// such a page open only wss), ws otherwise.
  bool tls = false;
  /// Largest message either way, in bytes (the server door's limit).
  size_t maxMessageBytes = 256 * 1024;
  /// Bytes the browser may hold unsent; a link that falls this far behind is closed.
  size_t maxBufferedBytes = 1024 * 1024;
  /// From Connect to an open socket.
  float connectSeconds = 5.0f;
  /// A connection from which nothing arrives for this long is reported TimedOut.
  float timeoutSeconds = 5.0f;
};

class BrowserWebSocketTransport final : public Transport {
 public:
  explicit BrowserWebSocketTransport(BrowserWebSocketOptions options = {});
  ~BrowserWebSocketTransport() override;
  BrowserWebSocketTransport(const BrowserWebSocketTransport&) = delete;
  BrowserWebSocketTransport& operator=(const BrowserWebSocketTransport&) = delete;

  /// A page cannot accept connections: false, with a warning.
  bool Listen(uint16_t port) override;
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return 0; }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return options_.maxMessageBytes; }

  struct Connection;

 private:
  struct Callbacks;
  friend struct Callbacks;
  /// Closes and forgets the connection at once and reports it gone for `why`.
  void Close(Connection& c, unsigned short code, const char* reason, DisconnectReason why);
  void Report(TransportEvent event);

  BrowserWebSocketOptions options_;
  ConnectionId nextId_ = 1;
  std::map<ConnectionId, std::unique_ptr<Connection>> connections_;
  std::vector<TransportEvent> pending_;
};

}  // namespace skiprock::net
