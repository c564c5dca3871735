#include "registry/redis_url.h"

#include <charconv>

namespace skiprock::registry {

namespace {

constexpr std::string_view kScheme = "redis://";

RedisUrlResult Fail(std::string reason) { return RedisUrlResult{std::nullopt, std::move(reason)}; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsIpv6Character(char c) { return HexValue(c) >= 0 || c == ':' || c == '.'; }

std::optional<int> ParseNumber(std::string_view text, int low, int high) {
  int value = 0;
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::from_chars(text.data(), text.data() + text.size(), value);
  if (value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace

std::string RedisEndpoint::Describe() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(kScheme) + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port) + "/" +
         std::to_string(database);
}

bool RedisEndpoint::IsLoopback() const { return host == "localhost" || host.starts_with("127.") || host == "::1"; }

bool IsMemoryStore(std::string_view store) { return store.empty() || store == "memory"; }

RedisUrlResult ParseRedisUrl(std::string_view url) {
  if (url.starts_with("rediss://")) {
    return Fail("rediss:// (TLS) is not supported; reach Redis over a private network or a tunnel");
  }
  if (!url.starts_with(kScheme)) return Fail("must be \"memory\" or a redis://HOST[:PORT][/DB] address");
  std::string_view rest = url.substr(kScheme.size());
  for (char c : rest) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '?' || c == '#') {
      return Fail("must be redis://HOST[:PORT][/DB] without spaces, query or fragment");
    }
  }
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

  RedisEndpoint endpoint;
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    // As redis-cli reads it: "USER:PASSWORD", ":PASSWORD", or a lone PASSWORD.
    const size_t colon = userinfo.find(':');
    std::optional<std::string> user =
        PercentDecode(colon == std::string_view::npos ? std::string_view() : userinfo.substr(0, colon));
    std::optional<std::string> password =
        PercentDecode(colon == std::string_view::npos ? userinfo : userinfo.substr(colon + 1));
    if (!user || !password) return Fail("the credentials hold a bad percent-escape");
    if (password->empty()) return Fail("the credentials name no password");
    endpoint.user = std::move(*user);
    endpoint.password = std::move(*password);
  }

  std::string_view portText;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail("the IPv6 address lacks its ']'");
    endpoint.host = std::string(authority.substr(1, close - 1));
    for (char c : endpoint.host) {
      if (!IsIpv6Character(c)) return Fail("the host is not an IPv6 address");
    }
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return Fail("unexpected text after the host");
    if (!after.empty()) portText = after.substr(1);
    if (!after.empty() && portText.empty()) return Fail("the port must be 1..65535");
  } else {
    const size_t colon = authority.find(':');
    endpoint.host = std::string(authority.substr(0, colon));
    for (char c : endpoint.host) {
      if (!IsHostCharacter(c)) return Fail("the host must be a name or an address");
    }
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return Fail("the port must be 1..65535");
    }
  }
  if (endpoint.host.empty()) return Fail("names no host");
  if (!portText.empty()) {
    std::optional<int> port = ParseNumber(portText, 1, 65535);
    if (!port) return Fail("the port must be 1..65535");
    endpoint.port = *port;
  }
  if (!path.empty()) {
    std::optional<int> database = ParseNumber(path, 0, 1000000);
    if (!database) return Fail("the database must be a number (the path /DB)");
    endpoint.database = *database;
  }
  return RedisUrlResult{std::move(endpoint), {}};
}

}  // namespace skiprock::registry
