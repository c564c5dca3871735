#pragma once
// The query of a heartbeat: /api/util/set_server?ip=&port=&playerCount=&gameTimer=, and after
// those four, when the server has a WebSocket door, &wsPort=N (&wss=1 with TLS, &wsHost=NAME when it
// names its public host).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace skiprock::registry {

struct SetServerQuery {
  std::string ip;  ///< empty: the request's source address stands for it
  int32_t port = 0;
  int32_t playerCount = 0;
  int32_t gameTimer = 0;
  /// The WebSocket door's TCP port; 0: none.
  int32_t wsPort = 0;
  bool wss = false;
  /// The host name its certificate carries; empty: the server's address stands for it.
  std::string wsHost;
  int32_t botCount = 0;  ///< optional: of the players, bots that give their seat to a person
};

/// The address a WebSocket client joins: "ws://HOST:PORT" or "wss://HOST:PORT" (an IPv6 address in
/// brackets), the host being `wsHost` or else `address`; empty when the server has no such door.
std::string WebSocketAddress(const SetServerQuery& query, const std::string& address);

struct SetServerQueryResult {
  std::optional<SetServerQuery> query;
  std::string error;  ///< a short reason, when `query` is absent
};

/// Each of the four parameters must be present once (wsPort, wss and wsHost at most once: wsPort
/// 1..65535, wss 0 or 1, wsHost a host name); `ip` empty or an address (IPv4, IPv6 or a DNS
/// name); `port` 1..65535; `playerCount` 0..1000; `gameTimer` 0..600, all plain decimal. A server
/// that fills seats with bots adds `botCount`, 0..playerCount, at most once.
SetServerQueryResult ParseSetServerQuery(const std::multimap<std::string, std::string>& params);

/// An address as it may be offered to clients: an IPv4 or IPv6 address, or a host name (labels of
/// letters, digits and inner hyphens, up to 253 characters in all); "-" or "...." are neither.
bool IsValidAddress(const std::string& address);

}  // namespace skiprock::registry
