/*
 * Packs an offer into a signed text token and checks such tokens on the server's side.
 * MintJoinToken appends the fields to one byte buffer, signs it and encodes it.
 * JoinTokenVerifier::Check decodes the text, verifies the signature and reads the fields back at
 * the same offsets, so a change of order or width must be made in both. Accepted nonces live in
 * `used_`, which Check prunes through Forget before it consults it.
 */
#include "platform/tokens/join_token.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <vector>

namespace skiprock::tokens {

namespace {

constexpr size_t kNonceBytes = 16;
constexpr size_t kMacBytes = 32;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using Bytes = std::vector<uint8_t>;

std::string Base64Url(const Bytes& in) {
  std::string out;
  // Four characters per three bytes, rounded up, without '=' padding: 59 bytes give (236 + 2) / 3
  // = 79.
  out.reserve((in.size() * 4 + 2) / 3);
  for (size_t i = 0; i < in.size(); i += 3) {
    const uint32_t n = (uint32_t{in[i]} << 16) | (i + 1 < in.size() ? uint32_t{in[i + 1]} << 8 : 0) |
                       (i + 2 < in.size() ? uint32_t{in[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (i + 1 < in.size()) out += kAlphabet[(n >> 6) & 63];
    if (i + 2 < in.size()) out += kAlphabet[n & 63];
  }
  return out;
}

std::optional<Bytes> FromBase64Url(std::span<const uint8_t> in) {
  // One character left over carries only 6 bits, too few for a byte, so no encoded text has such a
  // length.
  if (in.size() % 4 == 1) return std::nullopt;
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (uint8_t c : in) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '-') v = 62;
    if (c == '_') v = 63;
    if (v < 0) return std::nullopt;
    // Older bits fall off the top of the 32-bit word; only the low `count` bits are still wanted.
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> count));
    }
  }
  // What is left must be the zero padding of the last character.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  return out;
}

std::array<uint8_t, kMacBytes> Mac(std::string_view key, std::span<const uint8_t> data) {
  std::array<uint8_t, kMacBytes> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &length);
  return mac;
}

void PutLittle(Bytes& out, uint64_t v, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t GetLittle(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

}  // namespace

std::string MintJoinToken(std::string_view key, std::string_view address, uint16_t port, int64_t now,
                          int64_t lifetime) {
  if (key.empty() || address.size() > 255) return "";
  Bytes body;
  body.push_back(static_cast<uint8_t>(address.size()));
  body.insert(body.end(), address.begin(), address.end());
  PutLittle(body, port, 2);
  PutLittle(body, static_cast<uint64_t>(now + lifetime), 8);
  std::array<uint8_t, kNonceBytes> nonce{};
  // Without random bytes no token is made: the nonce tells apart two offers with the same address,
  // port and expiry.
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return "";
  body.insert(body.end(), nonce.begin(), nonce.end());
  // Taken before the MAC is appended, so it covers the length byte and all the fields.
  const auto mac = Mac(key, body);
  body.insert(body.end(), mac.begin(), mac.end());
  return Base64Url(body);
}

std::string RefusalText(JoinVerdict verdict) {
  switch (verdict) {
    case JoinVerdict::Valid: return "";
    case JoinVerdict::Missing: return "join token refused: missing";
    case JoinVerdict::Invalid: return "join token refused: invalid";
    case JoinVerdict::Expired: return "join token refused: expired";
    case JoinVerdict::NotForThisServer: return "join token refused: not for this server";
    case JoinVerdict::AlreadyUsed: return "join token refused: already used";
  }
  return "join token refused";
}

JoinTokenVerifier::JoinTokenVerifier(std::string key, std::optional<std::string> address, uint16_t port)
    : key_(std::move(key)), address_(std::move(address)), port_(port) {}

JoinVerdict JoinTokenVerifier::Check(std::span<const uint8_t> token, int64_t now) {
  if (token.empty()) return JoinVerdict::Missing;
  const std::optional<Bytes> raw = FromBase64Url(token);
  // The size with an empty address, 59 bytes; below it b[0] or the fixed fields could be absent.
  if (!raw || raw->size() < 1 + 2 + 8 + kNonceBytes + kMacBytes) return JoinVerdict::Invalid;
  const Bytes& b = *raw;
  const size_t addressLength = b[0];
  // An exact match keeps the reads below inside the buffer and refuses trailing bytes: a 9-byte
  // address needs 68.
  if (b.size() != 1 + addressLength + 2 + 8 + kNonceBytes + kMacBytes) return JoinVerdict::Invalid;
  const size_t signedLength = b.size() - kMacBytes;
  const auto mac = Mac(key_, std::span<const uint8_t>(b.data(), signedLength));
  // Compared in constant time, so that a forger learns nothing from how long a refusal takes.
  if (CRYPTO_memcmp(mac.data(), b.data() + signedLength, kMacBytes) != 0) return JoinVerdict::Invalid;

  const std::string address(b.begin() + 1, b.begin() + 1 + static_cast<ptrdiff_t>(addressLength));
  const uint8_t* p = b.data() + 1 + addressLength;
  const auto port = static_cast<uint16_t>(GetLittle(p, 2));
  const auto expiry = static_cast<int64_t>(GetLittle(p + 2, 8));
  const std::string nonce(reinterpret_cast<const char*>(p + 10), kNonceBytes);
  if (port != port_ || (address_ && *address_ != address)) return JoinVerdict::NotForThisServer;
  // With 5 seconds of slack, an expiry of 130 is accepted up to and including 135.
  if (now > expiry + kClockSlackSeconds) return JoinVerdict::Expired;
  // Makes room by dropping outdated nonces before the table's size is tested.
  Forget(now);
  if (used_.contains(nonce)) return JoinVerdict::AlreadyUsed;
  // A table full of live nonces refuses rather than forgets one that could then be replayed.
  if (used_.size() >= kMaxRemembered) return JoinVerdict::AlreadyUsed;
  // Kept for as long as the expiry test above would still let the token through; Forget drops it
  // only once `now` is past that moment. Tokens refused earlier take up no place.
  used_.emplace(nonce, expiry + kClockSlackSeconds);
  return JoinVerdict::Valid;
}

void JoinTokenVerifier::Forget(int64_t now) {
  std::erase_if(used_, [now](const auto& entry) { return entry.second < now; });
}

}  // namespace skiprock::tokens
