/*
 * Turns typed server addresses into a host, a port and an optional scheme, or nothing when a part
 * is malformed. ParseHostPort strips the text from the front, splits host from port, then checks
 * each with the helpers above it. The work is done on views into the caller's text; the result
 * holds its own copies.
 */
#include "ui/host_port.h"

#include <algorithm>
#include <cctype>

namespace skiprock::ui {

namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool IsHostName(std::string_view host) {
  // These tests also turn away the empty host left by input such as ":7000".
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

// Checks only length and characters, not the grammar of an address.
bool IsIpv6(std::string_view host) {
  if (host.size() < 2 || host.size() > 45) return false;
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; });
}

std::optional<uint16_t> Port(std::string_view digits) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<HostPort> ParseHostPort(std::string_view text, uint16_t defaultPort) {
  text = Trim(text);
  std::string scheme;
  for (const char* prefix : {"ws://", "wss://"}) {
    const std::string_view p(prefix);
    if (text.starts_with(p)) {
      scheme = std::string(p.substr(0, p.size() - 3));
      text.remove_prefix(p.size());
      if (text.ends_with("/play")) text.remove_suffix(5);
    }
  }
  std::string_view host;
  std::string_view rest;
  bool v6 = false;
  if (text.starts_with('[')) {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:7000" the bracket closes at 4, giving host "::1" and rest ":7000".
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    v6 = true;
    if (!rest.empty() && !rest.starts_with(':')) return std::nullopt;
  } else {
    const size_t colon = text.find(':');
    // A second colon makes the port ambiguous, so IPv6 hosts need brackets.
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (!(v6 ? IsIpv6(host) : IsHostName(host))) return std::nullopt;
  uint16_t port = defaultPort;
  if (!rest.empty()) {
    // A colon with nothing after it fails here rather than taking the default.
    const std::optional<uint16_t> parsed = Port(rest.substr(1));
    if (!parsed) return std::nullopt;
    port = *parsed;
  }
  // Only a default of 0 can get this far, since Port refuses 0.
  if (port == 0) return std::nullopt;
  return HostPort{std::string(host), port, scheme};
}

}  // namespace skiprock::ui
