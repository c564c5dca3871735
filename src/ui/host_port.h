#pragma once
// A server address as a person types it: "host", "host:port" or "[v6]:port".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skiprock::ui {

struct HostPort {
  std::string host;
  uint16_t port = 0;
  bool operator==(const HostPort&) const = default;
};

/// The address in `text` (spaces around it ignored), with `defaultPort` when it names none.
/// Nothing when the host is empty or holds anything but letters, digits, '.', '-' (or a bracketed
/// IPv6 address), or the port is not in 1..65535.
std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort);

}  // namespace skiprock::ui
