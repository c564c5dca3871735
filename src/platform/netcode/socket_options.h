#pragma once
// What both socket transports (ENet, WebSocket) take alike, with the bounds they share.
#include <cstddef>
#include <optional>
#include <string>

namespace skiprock::net {

struct SocketOptions {
  /// Address a server binds (tests use 127.0.0.1 so that nothing listens beyond the machine).
  std::string bindAddress = "0.0.0.0";
  /// Loopback addresses are held to no per-address cap: the demo, the bots and the tests run on
  /// one machine.
  bool exemptLoopback = true;
  /// Largest message either way, in bytes; larger ones are refused on send and not taken on receive.
  size_t maxMessageBytes = 256 * 1024;
  /// A peer from which nothing arrives (both transports ping well within it) for this long is
  /// reported TimedOut.
  float timeoutSeconds = 5.0f;
  /// How long Shutdown keeps sending queued data and waiting for the closes.
  float shutdownFlushSeconds = 2.0f;

  /// Why these cannot be used, or nothing when they are fine.
  std::optional<std::string> Validate() const;
};

}  // namespace skiprock::net
