#pragma once
// Where a player's process goes: a server named with --connect, or a registry to match through.
#include <optional>
#include <string>

#include "app/endpoint.h"
#include "app/settings.h"
#include "platform/http/http_client.h"

namespace skiprock::app {

struct JoinTarget {
  /// Set when the player joins this server at once.
  std::optional<Endpoint> server;
  /// Otherwise the registry's base address and how to reach it (players send no token).
  std::string registryUrl;
  http::HttpClientOptions registry;
};

/// Checks `connect` (HOST:PORT) or, when it is empty, `registryUrl`; nothing (and `error` filled
/// with what is wrong, naming the flag) when the one in use cannot be used.
std::optional<JoinTarget> ResolveJoinTarget(const std::string& connect, const std::string& registryUrl,
                                            const Settings& settings, std::string* error);

}  // namespace skiprock::app
