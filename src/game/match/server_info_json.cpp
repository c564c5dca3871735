/*
 * Turns the text of a registry reply into a checked offer, and builds the request addresses and
 * query members that go the other way. A reply passes through stages: the JSON is read, the three
 * numeric strings are converted, then the address is judged, and a stage that fails ends the read
 * with its own outcome. The optional members come after the offer is complete, and an unusable one
 * is dropped without changing that outcome. The functions keep no state between calls, and the
 * builders escape nothing, so text handed to them must already be fit for a query.
 */
#include "game/match/server_info_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/engine/log.h"
#include "platform/http/json_reader.h"

namespace skiprock::game {

namespace {

using nlohmann::json;

// Longest text accepted as an address: a DNS name is at most 253 characters.
constexpr size_t kMaxAddressLength = 253;
// Longest join token kept (what a connect request may carry).
constexpr size_t kMaxJoinTokenLength = 512;

// `info` stays at its defaults, so a failed reply carries no port or count even when some members
// had already been read.
ServerReply Fail(std::string reason) {
  ServerReply reply;
  reply.outcome = ServerReplyOutcome::Failed;
  reply.failure = std::move(reason);
  return reply;
}

// The end test refuses trailing characters, and from_chars takes neither a leading space nor a
// plus sign: "7777" gives 7777 and "-5" gives -5, while "77x", " 77" and "2147483648" give
// nothing.
std::optional<int32_t> ParseDecimal(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// The address goes to the transport and into log lines: printable ASCII only.
bool IsPlausibleAddress(const std::string& address) {
  if (address.size() > kMaxAddressLength) return false;
  // The unsigned type matters: bytes from 0x80 up would compare as negative where char is signed.
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  // An empty text gets this far and passes, so both callers test for emptiness themselves.
  return true;
}

}  // namespace

ServerReply ParseServerReply(std::string_view text) {
  if (text.empty()) {
    engine::Log::Error("json is null or empty");
    ServerReply reply;
    reply.outcome = ServerReplyOutcome::EmptyBody;
    return reply;
  }

  http::JsonReadResult read = http::ReadJson(text);
  if (!read.value) return Fail("reply is not JSON: " + read.error);
  const json& root = *read.value;
  // A bare null is valid JSON and means no offer. It has to be tested before the object test,
  // which would turn it into a failure and end the poll.
  if (root.is_null()) {
    ServerReply reply;
    reply.outcome = ServerReplyOutcome::NoServer;
    return reply;
  }
  if (!root.is_object()) return Fail("reply is not a JSON object");

  auto ip = root.find("ip");
  if (ip == root.end()) return Fail("reply has no \"ip\"");

  // The numbers are read before "ip" is judged, so a reply with an empty "ip" and no "port" is
  // Failed, not NoServer.
  int32_t numbers[3] = {};
  const char* names[3] = {"port", "playerCount", "gameTimer"};
  for (int i = 0; i < 3; ++i) {
    auto member = root.find(names[i]);
    if (member == root.end()) return Fail(fmt::format("reply has no \"{}\"", names[i]));
    if (!member->is_string()) return Fail(fmt::format("\"{}\" is not a string", names[i]));
    std::optional<int32_t> value = ParseDecimal(member->get_ref<const std::string&>());
    if (!value) return Fail(fmt::format("\"{}\" is not a decimal 32-bit integer", names[i]));
    numbers[i] = *value;
  }

  ServerReply reply;
  reply.info.Port = numbers[0];
  reply.info.Count = numbers[1];
  reply.info.Time = numbers[2];
  // The numbers are kept but `Ip` stays empty. The port range is tested further down, so port "0"
  // beside an empty "ip" still counts as NoServer.
  if (!ip->is_string() || ip->get_ref<const std::string&>().empty()) {
    reply.outcome = ServerReplyOutcome::NoServer;
    return reply;
  }
  const std::string& address = ip->get_ref<const std::string&>();
  if (!IsPlausibleAddress(address)) return Fail("\"ip\" is not an address");
  if (reply.info.Port < 1 || reply.info.Port > 65535) return Fail("\"port\" is out of range");
  reply.info.Ip = address;
  reply.outcome = ServerReplyOutcome::Offered;
  // Beside the four members: the WebSocket door, read only when it is usable.
  if (auto ws = root.find("ws");
      ws != root.end() && ws->is_string() && ParseWebSocketAddress(ws->get_ref<const std::string&>())) {
    reply.ws = ws->get_ref<const std::string&>();
  }
  // The registry's pass to that server; one that is not a short base64url text is not kept (a
  // server that wants one will say it is missing).
  if (auto token = root.find("joinToken"); token != root.end() && token->is_string()) {
    const std::string& pass = token->get_ref<const std::string&>();
    // One character outside the set, such as a "=" of padding, drops the whole token while the
    // offer stands.
    const bool plausible =
        !pass.empty() && pass.size() <= kMaxJoinTokenLength &&
        std::all_of(pass.begin(), pass.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_'; });
    if (plausible) reply.joinToken = pass;
  }
  return reply;
}

std::optional<WebSocketAddress> ParseWebSocketAddress(std::string_view text) {
  WebSocketAddress out;
  if (text.starts_with("wss://")) {
    out.secure = true;
    text.remove_prefix(6);
  } else if (text.starts_with("ws://")) {
    text.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  if (text.ends_with("/play")) text.remove_suffix(5);
  // The last colon is the one before the port; an IPv6 host has colons of its own.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  // Brackets must come as a pair. That also means a bracketed host has at least two characters, so
  // `size() - 2` cannot wrap around.
  if (host.starts_with('[') != host.ends_with(']')) return std::nullopt;
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  out.host = std::string(host);
  const std::optional<int32_t> port = ParseDecimal(std::string(text.substr(colon + 1)));
  if (out.host.empty() || !IsPlausibleAddress(out.host) || !port || *port < 1 || *port > 65535) return std::nullopt;
  out.port = *port;
  return out;
}

// A body that does not need the change comes back as it was; otherwise it is written out anew, so
// spacing and member order can differ from what was received.
std::string HideJoinToken(std::string_view body) {
  http::JsonReadResult read = http::ReadJson(body);
  if (!read.value || !read.value->is_object() || !read.value->contains("joinToken")) return std::string(body);
  json copy = *read.value;
  copy["joinToken"] = "(hidden)";
  return copy.dump();
}

std::string BuildGetServerUrl(std::string_view base) { return fmt::format("{}/api/util/get_server", base); }

std::string BuildSetServerUrl(std::string_view base, std::string_view myIp, int32_t port, int32_t playerCount,
                              float gameTimer, std::optional<int32_t> botCount) {
  // The match clock is 0..600; anything outside int32 (or NaN) is reported as 0 rather than overflowing.
  int64_t seconds = 0;
  // The limit is 2 to the 31st, which a float holds exactly. The cast drops the fraction: 599.9 is
  // sent as 599.
  if (std::isfinite(gameTimer) && std::fabs(gameTimer) < 2147483648.0f) seconds = static_cast<int64_t>(gameTimer);
  std::string url = fmt::format("{}/api/util/set_server?ip={}&port={}&playerCount={}&gameTimer={}", base, myIp, port,
                                playerCount, seconds);
  // No count and a count of 0 are different: 0 is still sent, as "&botCount=0".
  if (botCount) url += fmt::format("&botCount={}", *botCount);
  return url;
}

// Begins with "&" because it continues a query already started: port 8443 with TLS and no host
// name gives "&wsPort=8443&wss=1".
std::string WebSocketHeartbeatMembers(uint16_t wsPort, bool wss, std::string_view publicHost) {
  if (wsPort == 0) return {};
  std::string out = fmt::format("&wsPort={}", wsPort);
  if (wss) out += "&wss=1";
  if (!publicHost.empty()) out += fmt::format("&wsHost={}", publicHost);
  return out;
}

}  // namespace skiprock::game
