#pragma once
// The registry's side of matchmaking as the game reads and writes it: the reply of get_server and the
// heartbeat address of set_server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/rules/server_info.h"

namespace skiprock::game {

/// What the server poll does with a get_server reply.
enum class ServerReplyOutcome {
  Offered,    ///< `info` names a server to join
  EmptyBody,  ///< nothing was sent: poll again after the pause ("json is null or empty" is logged)
  NoServer,   ///< no server is offered now (empty or non-string "ip", or a JSON null): poll again
  Failed,     ///< the reply cannot be read: the poll ends, `failure` says why
};

struct ServerReply {
  ServerReplyOutcome outcome = ServerReplyOutcome::Failed;
  ServerInfo info;      ///< default (no Ip) unless the reply was read
  std::string failure;  ///< set when `outcome` is Failed
  /// The offered server's WebSocket address ("ws://HOST:PORT", "wss://NAME:PORT"); empty: none.
  std::string ws;
  /// The offered server's "joinToken" when the registry sent one (a credential: never logged).
  std::string joinToken;
};

/// A WebSocket address of an offer, read.
struct WebSocketAddress {
  bool secure = false;
  std::string host;
  int32_t port = 0;
};

/// "ws://HOST:PORT" or "wss://HOST:PORT" (an IPv6 host in brackets, "/play" allowed at the end);
/// nothing for anything else.
std::optional<WebSocketAddress> ParseWebSocketAddress(std::string_view text);

/// Reads a get_server reply body. The reply is a JSON object holding "ip" (a string) and "port",
/// "playerCount" and "gameTimer" (decimal 32-bit integers carried as JSON strings); member order and
/// extra members do not matter.
ServerReply ParseServerReply(std::string_view text);

/// The reply as it may be logged: a "joinToken" member's value replaced by "(hidden)".
std::string HideJoinToken(std::string_view body);

/// `base` + "/api/util/get_server".
std::string BuildGetServerUrl(std::string_view base);

/// `base` + "/api/util/set_server?ip=<myIp>&port=<port>&playerCount=<playerCount>&gameTimer=<clock>",
/// with the clock truncated toward zero and nothing escaped; a server that fills seats with bots
/// adds "&botCount=<bots>" (how many of the players are bots).
std::string BuildSetServerUrl(std::string_view base, std::string_view myIp, int32_t port, int32_t playerCount,
                              float gameTimer, std::optional<int32_t> botCount = std::nullopt);

/// What a server with a WebSocket door adds after the four members: "&wsPort=N", then "&wss=1" with
/// TLS and "&wsHost=NAME" with a public host name. Empty for port 0.
std::string WebSocketHeartbeatMembers(uint16_t wsPort, bool wss, std::string_view publicHost);

}  // namespace skiprock::game
