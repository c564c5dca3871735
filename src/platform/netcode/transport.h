#pragma once
// A transport carries whole messages (byte strings) over one reliable, ordered stream per
// connection. The networking layer sits on top of it and never sees sockets.
//
// Everything happens on the caller's thread: Send queues, Poll exchanges data and reports what
// happened since the last Poll. Time is passed in (the world's game time, in seconds); a transport
// that talks to the real network may also use its own clock for retransmissions.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace skiprock::net {

/// The transport's handle of one connection; 0 is none. Never reused by one transport.
using ConnectionId = uint32_t;

enum class DisconnectReason : uint8_t {
  ClosedByPeer,   ///< the other side closed the connection
  ClosedLocally,  ///< Disconnect() was called here and the close completed
  TimedOut,       ///< nothing arrived from the other side for the timeout
  ConnectFailed,  ///< Connect() never reached a listening peer
};
const char* ToString(DisconnectReason reason);

struct TransportEvent {
  enum class Type : uint8_t { Connected, Data, Disconnected };
  Type type = Type::Data;
  ConnectionId connection = 0;
  /// The message, for Data.
  std::vector<uint8_t> data;
  /// Why, for Disconnected.
  DisconnectReason reason = DisconnectReason::ClosedByPeer;
};

/// Traffic of one connection at the transport's message level.
struct TransportCounters {
  uint64_t bytesIn = 0;
  uint64_t bytesOut = 0;
  uint64_t messagesIn = 0;
  uint64_t messagesOut = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;

  /// Starts accepting connections on `port` (0 picks a free port; see LocalPort).
  virtual bool Listen(uint16_t port) = 0;
  /// Starts one connection to a listening transport. A Connected event (with the new connection
  /// id) follows when it is established, or Disconnected with ConnectFailed when it cannot be.
  virtual bool Connect(const std::string& host, uint16_t port) = 0;
  /// The port this transport listens on (after Listen), or 0.
  virtual uint16_t LocalPort() const = 0;

  /// Queues one message; false when the connection is unknown or closing, or the message is too
  /// large for the transport.
  virtual bool Send(ConnectionId connection, std::span<const uint8_t> message) = 0;
  /// Sends what is queued and appends what happened since the last call, in order.
  virtual void Poll(float now, std::vector<TransportEvent>& events) = 0;
  /// Puts what is queued on the wire now rather than at the next Poll.
  virtual void Flush() {}
  /// Closes one connection after the messages queued for it were sent. A Disconnected event
  /// (ClosedLocally, or TimedOut) follows; nothing more arrives from that connection.
  virtual void Disconnect(ConnectionId connection) = 0;
  /// Sends what is still queued (bounded in time), closes every connection and stops. No events
  /// are reported for the closed connections. The transport can Listen or Connect again afterwards.
  virtual void Shutdown() = 0;

  /// The layer admitted this connection: when the transport must make room for a newcomer (a full
  /// table), a connection still unproven gives way first, a trusted one never.
  virtual void Trust(ConnectionId /*connection*/) {}

  /// How long a connection may stay silent before it is reported TimedOut (vanished peers).
  virtual void SetTimeout(float seconds) = 0;
  virtual TransportCounters Counters(ConnectionId connection) const = 0;
  /// Largest message Send accepts.
  virtual size_t MaxMessageSize() const = 0;
};

}  // namespace skiprock::net
