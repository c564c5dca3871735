/*
 * Hashes the configured token once at construction, then hashes whatever follows the scheme in
 * each header and compares the two digests.
 */
#include "registry/bearer_token.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cctype>

namespace skiprock::registry {

namespace {

std::array<unsigned char, 32> Digest(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

bool StartsWithBearer(std::string_view value) {
  constexpr std::string_view kScheme = "bearer ";
  if (value.size() < kScheme.size()) return false;
  // `kScheme` is lower case, so only the input is folded; the cast keeps `tolower` defined for
  // bytes above 127.
  for (size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

BearerToken::BearerToken(std::string_view token) : configured_(!token.empty()) {
  if (configured_) digest_ = Digest(token);
}

bool BearerToken::Accepts(std::string_view authorization) const {
  if (!configured_) return true;
  // Guarantees at least 7 characters, so `substr(7)` below cannot throw; "Bearer " alone yields an
  // empty text, hashed like any other.
  if (!StartsWithBearer(authorization)) return false;
  // Comparing digests takes the same time whatever the presented value and its length.
  const auto presented = Digest(authorization.substr(7));
  return CRYPTO_memcmp(presented.data(), digest_.data(), digest_.size()) == 0;
}

}  // namespace skiprock::registry
