#pragma once
// The query of a heartbeat: /api/util/set_server?ip=&port=&playerCount=&gameTimer=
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
};

struct SetServerQueryResult {
  std::optional<SetServerQuery> query;
  std::string error;  ///< a short reason, when `query` is absent
};

/// Each of the four parameters must be present once; `ip` empty or an address (IPv4, IPv6 or a DNS
/// name); `port` 1..65535; `playerCount` 0..1000; `gameTimer` 0..600, all plain decimal.
SetServerQueryResult ParseSetServerQuery(const std::multimap<std::string, std::string>& params);

/// An address as it may be offered to clients: an IPv4 or IPv6 address, or a host name (labels of
/// letters, digits and inner hyphens, up to 253 characters in all); "-" or "...." are neither.
bool IsValidAddress(const std::string& address);

}  // namespace skiprock::registry
