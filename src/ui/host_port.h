#pragma once
// A server address as a person types it: "host", "host:port" or "[v6]:port", optionally after
// "ws://" or "wss://" (a server's WebSocket door, the only one a page can reach).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skiprock::ui {

struct HostPort {
  std::string host;
  uint16_t port = 0;
  /// "ws" or "wss" when the address named one; empty otherwise.
  std::string scheme{};
  bool operator==(const HostPort&) const = default;

  /// What the transport is given: the host, with "ws://" or "wss://" in front when typed.
  std::string TransportAddress() const { return scheme.empty() ? host : scheme + "://" + host; }
};

/// The address in `text` (spaces around it ignored, and a "/play" path after a WebSocket
/// address), with `defaultPort` when it names none.
/// Nothing when the host is empty or holds anything but letters, digits, '.', '-' (or a bracketed
/// IPv6 address), or the port is not in 1..65535.
std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort);

}  // namespace skiprock::ui
