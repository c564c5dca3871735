#pragma once
// Where a player's process goes: a server named with --connect, or a registry to match through.
#include <optional>
#include <string>

#include "app/endpoint.h"
#include "app/settings.h"
#include "platform/http/http_client.h"

namespace skiprock::app {

/// Which of a server's doors a client goes through.
enum class Door { Enet, WebSocket, SecureWebSocket };

struct JoinTarget {
  /// Set when the player joins this server at once.
  std::optional<Endpoint> server;
  /// HOST:PORT is ENet; ws://HOST:PORT and wss://HOST:PORT are the WebSocket door.
  Door door = Door::Enet;
  /// Otherwise the registry's base address and how to reach it (players send no token).
  std::string registryUrl;
  http::HttpClientOptions registry;
};

/// Checks `connect` (HOST:PORT, ws://HOST:PORT or wss://HOST:PORT, optionally ending in /play) or, when it is empty,
/// `registryUrl`; nothing (and `error` filled with what is wrong, naming the flag) when the one in use cannot be used.
std::optional<JoinTarget> ResolveJoinTarget(const std::string& connect, const std::string& registryUrl,
                                            const Settings& settings, std::string* error);

}  // namespace skiprock::app
