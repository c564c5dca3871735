#pragma once
// "HOST:PORT" on the command line ("[v6]:PORT" for an IPv6 address).
#include <optional>
#include <string>

namespace skiprock::app {

struct Endpoint {
  std::string host;
  int port = 0;
};

/// Nothing when either part is missing, the host is not a host name or address, or the port is not
/// in 1..65535.
std::optional<Endpoint> ParseEndpoint(const std::string& text);

}  // namespace skiprock::app
