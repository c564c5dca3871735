#pragma once
// The secret that heartbeats present as "Authorization: Bearer <token>". Only its SHA-256 digest is
// kept, and presented values are compared in constant time.
#include <array>
#include <string_view>

namespace skiprock::registry {

class BearerToken {
 public:
  /// An empty token means that no token is configured.
  explicit BearerToken(std::string_view token);

  bool Configured() const { return configured_; }
  /// True when `authorization` (the header's value) is "Bearer <the token>"; the scheme name is
  /// case-insensitive. Always true when no token is configured.
  bool Accepts(std::string_view authorization) const;

 private:
  bool configured_ = false;
  std::array<unsigned char, 32> digest_{};
};

}  // namespace skiprock::registry
