#pragma once
// Where the registry keeps its servers, as the `--store` flag and `registry_service.store` name it:
//
//   memory                                  this process's memory (the default; also the empty text)
//   redis://HOST[:PORT][/DB]                a Redis server, port 6379 and database 0 by default
//   redis://[USER]:PASSWORD@HOST[:PORT][/DB]  the same with credentials (percent-escapes allowed)
//
// HOST may be a bracketed IPv6 address. The credentials are secrets: Describe() leaves them out.
#include <optional>
#include <string>
#include <string_view>

namespace skiprock::registry {

struct RedisEndpoint {
  std::string host;
  int port = 6379;
  int database = 0;
  std::string user;      ///< empty: the default user
  std::string password;  ///< empty: no AUTH

  /// "redis://HOST:PORT/DB", never with the credentials: for logs and messages.
  std::string Describe() const;
  /// This machine: what travels to it never crosses a network.
  bool IsLoopback() const;
};

struct RedisUrlResult {
  std::optional<RedisEndpoint> endpoint;
  std::string error;  ///< a short reason when `endpoint` is absent; never repeats the credentials
};

/// True for the texts that mean the in-memory store.
bool IsMemoryStore(std::string_view store);

/// Reads a redis:// address.
RedisUrlResult ParseRedisUrl(std::string_view url);

}  // namespace skiprock::registry
