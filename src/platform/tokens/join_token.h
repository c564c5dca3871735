#pragma once
// Join tokens: the registry's word that it offered this server to whoever holds the token.
//
//   token = base64url( address length u8 · address · port u16 · expiry i64 (Unix seconds) ·
//                      nonce (16 bytes) · HMAC-SHA256 over everything before it )
//
// The registry mints one per offer with the join key it shares with its servers; a server checks
// it once (the nonce is remembered until the token expires). A token is a credential: it is never
// logged.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace skiprock::tokens {

/// How long a minted token is good for.
constexpr int64_t kJoinTokenLifetimeSeconds = 30;

/// A token for `address`:`port` that expires `lifetime` seconds after `now`; empty when the
/// address is longer than 255 bytes or the key is empty.
std::string MintJoinToken(std::string_view key, std::string_view address, uint16_t port, int64_t now,
                          int64_t lifetime = kJoinTokenLifetimeSeconds);

enum class JoinVerdict { Valid, Missing, Invalid, Expired, NotForThisServer, AlreadyUsed };

/// "join token refused: expired", ... (empty for Valid).
std::string RefusalText(JoinVerdict verdict);

/// A server's check of the tokens it is shown.
class JoinTokenVerifier {
 public:
  /// `address`: the address the registry knows this server by; unset checks the port alone.
  JoinTokenVerifier(std::string key, std::optional<std::string> address, uint16_t port);

  /// Checks one token at `now` (Unix seconds) and, when it is valid, marks it used.
  JoinVerdict Check(std::span<const uint8_t> token, int64_t now);
  /// Where the registry offers this server from now on (a public address learnt late, a port the
  /// kernel chose).
  void SetOffered(std::optional<std::string> address, uint16_t port) {
    address_ = std::move(address);
    port_ = port;
  }

  /// A clock difference between registry and server this large is forgiven.
  static constexpr int64_t kClockSlackSeconds = 5;
  /// Nonces remembered at most (a token costs 16 bytes here until it expires).
  static constexpr size_t kMaxRemembered = 1 << 16;

 private:
  void Forget(int64_t now);

  std::string key_;
  std::optional<std::string> address_;
  uint16_t port_;
  /// Used nonces and when each may be forgotten.
  std::unordered_map<std::string, int64_t> used_;
};

}  // namespace skiprock::tokens
