#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace skiprock::game {

// One game server as the registry reports it. A default-built record carries no Ip; an absent or
// empty Ip means that no server was offered.
struct ServerInfo {
  std::optional<std::string> Ip;
  int32_t Port = 0;
  int32_t Count = 0;  // players in its match
  int32_t Time = 0;   // elapsed match seconds

  ServerInfo() = default;
  ServerInfo(std::string ip, int32_t port, int32_t count, int32_t time)
      : Ip(std::move(ip)), Port(port), Count(count), Time(time) {}

  bool operator==(const ServerInfo&) const = default;
};

}  // namespace skiprock::game
