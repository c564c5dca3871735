/*
 * Builds the "/play" address from a host and port by peeling off an optional scheme and brackets,
 * checking what remains, then reassembling it; an empty string means refusal.
 */
#include "platform/netcode/websocket_url.h"

#include <string_view>

namespace skiprock::net {

namespace {

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':';
}

}  // namespace

std::string WebSocketUrl(const std::string& host, uint16_t port, bool tls) {
  std::string_view name = host;
  const char* scheme = tls ? "wss" : "ws";
  // A scheme typed in the host overrides `tls`.
  if (name.starts_with("ws://")) {
    scheme = "ws";
    name.remove_prefix(5);
  } else if (name.starts_with("wss://")) {
    scheme = "wss";
    name.remove_prefix(6);
  }
  // A lone "[" fails the second test, so the size never underflows; "[]" becomes empty and is
  // refused below.
  if (name.starts_with('[') && name.ends_with(']')) name = name.substr(1, name.size() - 2);
  if (name.empty() || port == 0) return {};
  for (char c : name) {
    if (!IsHostCharacter(c)) return {};
  }
  const bool v6 = name.find(':') != std::string_view::npos;
  // Appends only: GCC 12 at -O3 mistakes the concatenations for overlapping copies.
  std::string url(scheme);
  url.append("://");
  if (v6) url.append("[");
  url.append(name);
  if (v6) url.append("]");
  url.append(":").append(std::to_string(port)).append("/play");
  return url;
}

}  // namespace skiprock::net
