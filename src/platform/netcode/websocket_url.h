#pragma once
// The address a WebSocket client opens for a transport address.
#include <cstdint>
#include <string>

namespace skiprock::net {

/// "<scheme>://host:port/play" for `host` given bare (scheme: wss with `tls`, else ws) or as
/// "ws://host" / "wss://host" (that scheme, whatever `tls` says). A bare IPv6 address gets its
/// brackets. Empty when the host is empty, the port 0, or the host holds characters that do not
/// belong in a host name.
std::string WebSocketUrl(const std::string& host, uint16_t port, bool tls);

}  // namespace skiprock::net
