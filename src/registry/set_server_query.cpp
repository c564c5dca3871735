/*
 * Turns the parameters of a heartbeat into a checked SetServerQuery, or into a short reason for
 * the first failure reported. The reading helpers write through their out parameter and return a
 * reason only when they fail, so an empty optional means success. Optional parameters are read
 * only when present and otherwise keep the defaults of the struct. The order of the reads matters,
 * since later checks rely on values read earlier. WebSocketAddress builds the client's address
 * from such a query.
 */
#include "registry/set_server_query.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <string_view>

#include "game/rules/game_config.h"

namespace skiprock::registry {

namespace {

// A match never holds this many players; a larger count is a broken or hostile reporter.
constexpr int32_t kMaxReportedPlayers = 1000;
// The DNS limits for a whole name and for one label of it.
constexpr size_t kMaxAddressLength = 253;
constexpr size_t kMaxLabelLength = 63;

// Both bounds are inclusive; `name` is the key looked up as well as the start of the error text.
struct Limits {
  const char* name;
  int32_t min;
  int32_t max;
};

std::optional<std::string> ReadSingle(const std::multimap<std::string, std::string>& params, const char* name,
                                      std::string& out) {
  // A multimap keeps repeats, so "port=1&port=2" counts 2 and is refused instead of one value
  // being picked silently.
  const size_t count = params.count(name);
  if (count == 0) return std::string("missing ") + name;
  if (count > 1) return std::string("repeated ") + name;
  out = params.find(name)->second;
  return std::nullopt;
}

std::optional<std::string> ReadNumber(const std::multimap<std::string, std::string>& params, Limits limits,
                                      int32_t& out) {
  std::string text;
  if (auto error = ReadSingle(params, limits.name, text)) return error;
  // from_chars alone would accept "-5", and would stop early in "12x" and report 12; requiring
  // digits throughout rules out both.
  const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  int64_t value = 0;
  // At most 10 digits keeps the value inside int64 whatever its digits.
  if (!digitsOnly || text.size() > 10 ||
      std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return std::string(limits.name) + " is not a number";
  }
  // Compared in 64 bits before narrowing: 4294967297 has ten digits and would turn into 1, a valid
  // port, if it were cast first.
  if (value < limits.min || value > limits.max) return std::string(limits.name) + " out of range";
  out = static_cast<int32_t>(value);
  return std::nullopt;
}

}  // namespace

bool IsValidAddress(const std::string& address) {
  if (address.empty() || address.size() > kMaxAddressLength) return false;
  // Neither a host name nor an IPv4 address can hold a colon, so one settles that the text must be
  // IPv6.
  if (address.find(':') != std::string::npos) {
    in6_addr ip6{};
    return ::inet_pton(AF_INET6, address.c_str(), &ip6) == 1;
  }
  // A host name: dot-separated labels of letters, digits and inner hyphens. A name whose last
  // label is all digits can only be a dotted IPv4 address, and must be a valid one.
  size_t start = 0;
  bool lastLabelNumeric = false;
  // The `<=` lets a trailing dot be seen: for "a." the second turn starts at 2, finds an empty
  // label and refuses the name. Without the dot, `start` ends one past the size and the loop
  // stops.
  while (start <= address.size()) {
    const size_t end = std::min(address.find('.', start), address.size());
    const std::string_view label(address.data() + start, end - start);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') return false;
    lastLabelNumeric = true;
    for (char c : label) {
      const bool digit = c >= '0' && c <= '9';
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!digit && !letter && c != '-') return false;
      lastLabelNumeric = lastLabelNumeric && digit;
    }
    start = end + 1;
  }
  if (!lastLabelNumeric) return true;
  in_addr ip4{};
  return ::inet_pton(AF_INET, address.c_str(), &ip4) == 1;
}

SetServerQueryResult ParseSetServerQuery(const std::multimap<std::string, std::string>& params) {
  SetServerQueryResult result;
  SetServerQuery query;
  if (auto error = ReadSingle(params, "ip", query.ip)) {
    result.error = *error;
    return result;
  }
  if (!query.ip.empty() && !IsValidAddress(query.ip)) {
    result.error = "ip is not an address";
    return result;
  }
  // All three are read before any error is looked at, and the first in this order is reported: a
  // bad port hides a bad gameTimer.
  const std::optional<std::string> errors[] = {
      ReadNumber(params, {"port", 1, 65535}, query.port),
      ReadNumber(params, {"playerCount", 0, kMaxReportedPlayers}, query.playerCount),
      ReadNumber(params, {"gameTimer", 0, game::GameConfig::GameTime}, query.gameTimer),
  };
  for (const auto& error : errors) {
    if (error) {
      result.error = *error;
      return result;
    }
  }
  if (params.count("wsPort") > 0) {
    if (auto error = ReadNumber(params, {"wsPort", 1, 65535}, query.wsPort)) {
      result.error = *error;
      return result;
    }
  }
  if (params.count("wss") > 0) {
    int32_t wss = 0;
    if (auto error = ReadNumber(params, {"wss", 0, 1}, wss)) {
      result.error = *error;
      return result;
    }
    query.wss = wss == 1;
  }
  if (params.count("wsHost") > 0) {
    if (auto error = ReadSingle(params, "wsHost", query.wsHost)) {
      result.error = *error;
      return result;
    }
    // A dotted IPv4 address passes, an IPv6 one does not; a wsHost that is present but empty is
    // refused as well.
    if (!IsValidAddress(query.wsHost) || query.wsHost.find(':') != std::string::npos) {
      result.error = "wsHost is not a host name";
      return result;
    }
  }
  // 0 can only mean that wsPort was absent, because its accepted range starts at 1.
  if ((query.wss || !query.wsHost.empty()) && query.wsPort == 0) {
    result.error = "wss and wsHost need wsPort";
    return result;
  }
  // Must follow the read of playerCount, which is the upper bound here: it keeps players minus
  // bots from going negative.
  if (params.contains("botCount")) {
    if (auto error = ReadNumber(params, {"botCount", 0, query.playerCount}, query.botCount)) {
      result.error = *error;
      return result;
    }
  }
  result.query = std::move(query);
  return result;
}

std::string WebSocketAddress(const SetServerQuery& query, const std::string& address) {
  if (query.wsPort == 0) return {};
  const std::string& host = query.wsHost.empty() ? address : query.wsHost;
  const bool v6 = host.find(':') != std::string::npos;
  return std::string(query.wss ? "wss://" : "ws://") + (v6 ? "[" + host + "]" : host) + ":" +
         std::to_string(query.wsPort);
}

}  // namespace skiprock::registry
