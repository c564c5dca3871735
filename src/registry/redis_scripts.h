#pragma once
// The Lua scripts that keep the server table in Redis. Each runs atomically on the Redis side, on
// Redis's own clock, so registry instances on different machines agree on who is live.
//
// Keys, under a prefix (see RedisStoreOptions::keyPrefix), one server id being OfferOrderKey():
//   server:<id>  hash   address, port, playerCount, gameTimer, botCount, and holds: when each seat held by an
//                       offer is free again (ms, space-separated); expires on its own after the silence
//                       limit
//   heard        zset   every server id by when it was last heard (the table limit, the list, the sweep)
//   offers       zset   the servers that can be offered, scored seatsLeft * 1000 + gameTimer (bots'
//                       seats counted free), plus 11000 for a server with no people, so the first
//                       member is the best offer (ties go to the byte-wise lower id)
//   returning    zset   servers full only by held seats, scored by when their first hold ends (ms)
//                       * 1024 + gameTimer: once it has ended, the server goes back to `offers` at
//                       the score of one seat left without being read
//
// A score in `offers` may be too low, never too high: it goes stale when holds end or the server
// falls silent, and a server back from `returning` may have more than one seat left. The offer
// script therefore checks its first member and files it again until the first member's score is its
// true one.
#include <string>
#include <vector>

namespace skiprock::registry {

struct RedisScript {
  std::string source;
  std::string sha1;  ///< hex, as EVALSHA wants it
};

/// ARGV after the common ones: id, address, port, playerCount, gameTimer, maxServers, ws, botCount.
/// Returns "added", "updated" or "full".
const RedisScript& HeartbeatScript();
/// ARGV after the common ones: how many offers to make. Makes them one after the other, each holding
/// one seat, and returns one element for each: address, port, playerCount, gameTimer of the offered
/// server, or nil when no seat was left.
const RedisScript& OfferScript();
/// Returns address, port, playerCount, gameTimer of each live server, flat.
const RedisScript& ListScript();
/// Forgets the servers silent for the limit; returns their ids.
const RedisScript& DropSilentScript();

/// What follows the script's SHA1 in every call: the key count, the keys, then the ARGV every script
/// starts with.
struct ScriptSettings {
  std::string keyPrefix;
  long long silenceLimitMs = 0;
  long long seatHoldMs = 0;
};
std::vector<std::string> CommonScriptArguments(const ScriptSettings& settings);

}  // namespace skiprock::registry
