#include "registry/redis_scripts.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "registry/server_selection.h"

namespace skiprock::registry {

namespace {

// ARGV[1..5]: key prefix, silence limit (ms), seat hold (ms), seats per match, first gameTimer that
// is no longer offered.
constexpr const char* kPrelude = R"lua(
local prefix = ARGV[1]
local ttl = tonumber(ARGV[2])
local hold = tonumber(ARGV[3])
local seatsPerMatch = tonumber(ARGV[4])
local lastJoinable = tonumber(ARGV[5])
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)
local heard = prefix .. 'heard'
local offers = prefix .. 'offers'
local waiting = prefix .. 'waiting'
local function serverKey(id) return prefix .. 'server:' .. id end
local function holdsKey(id) return prefix .. 'holds:' .. id end

-- The server's fields and the number of its live holds; nil when it fell silent (its key expired).
local function readServer(id)
  local fields = redis.call('HMGET', serverKey(id), 'address', 'port', 'playerCount', 'gameTimer')
  if not fields[1] then return nil end
  local holds = holdsKey(id)
  redis.call('ZREMRANGEBYSCORE', holds, '-inf', now)
  return {fields = fields, count = tonumber(fields[3]), timer = tonumber(fields[4]),
          held = redis.call('ZCARD', holds)}
end

-- Files the server (nil: fallen silent) where its count, clock and holds put it, given the score it
-- has in `offers` now (nil: none). Returns its offer score, or nil when it cannot be offered now.
-- A server is in `offers` or in `waiting` or in neither, never in both.
local function file(id, server, stored)
  local joinable = server and server.count < seatsPerMatch and server.timer < lastJoinable
  local seatsLeft = joinable and (seatsPerMatch - server.count - server.held) or 0
  if seatsLeft > 0 then
    local score = seatsLeft * 1000 + server.timer
    if score ~= stored then redis.call('ZADD', offers, score, id) end
    return score
  end
  if stored then redis.call('ZREM', offers, id) end
  if joinable then
    -- Full only by held seats: back in `offers` when the first hold ends.
    local first = redis.call('ZRANGE', holdsKey(id), 0, 0, 'WITHSCORES')
    redis.call('ZADD', waiting, first[2] or now, id)
  else
    -- Full, too late, or silent: only its own next heartbeat can change that.
    redis.call('ZREM', waiting, id)
  end
  return nil
end
)lua";

constexpr const char* kHeartbeat = R"lua(
local id = ARGV[6]
local key = serverKey(id)
local known = redis.call('EXISTS', key) == 1
if not known and redis.call('ZCOUNT', heard, '(' .. (now - ttl), '+inf') >= tonumber(ARGV[11]) then
  return 'full'
end
redis.call('HSET', key, 'address', ARGV[7], 'port', ARGV[8], 'playerCount', ARGV[9], 'gameTimer', ARGV[10])
redis.call('PEXPIRE', key, ttl)
redis.call('ZADD', heard, now, id)
redis.call('ZREM', waiting, id)
file(id, readServer(id), tonumber(redis.call('ZSCORE', offers, id)))
if known then return 'updated' end
return 'added'
)lua";

constexpr const char* kOffer = R"lua(
local ready = redis.call('ZRANGEBYSCORE', waiting, '-inf', now)
if #ready > 0 then
  redis.call('ZREMRANGEBYSCORE', waiting, '-inf', now)
  for _, id in ipairs(ready) do file(id, readServer(id), nil) end
end
-- A pass either files the first server again, at its true score or out of `offers`, or offers it.
-- In one run (one `now`) no server is filed twice, so the passes end; the bound is a safety net.
for _ = 1, 1000000 do
  local top = redis.call('ZRANGE', offers, 0, 0, 'WITHSCORES')
  if #top == 0 then return false end
  local id, stored = top[1], tonumber(top[2])
  local server = readServer(id)
  local score = file(id, server, stored)
  if score == stored then
    local holds = holdsKey(id)
    redis.call('ZADD', holds, now + hold, redis.call('INCR', prefix .. 'hold_seq'))
    -- The key outlives its last hold by a margin: an expiry already due as the script runs would
    -- delete it at once, holds and all.
    redis.call('PEXPIRE', holds, hold + 1000)
    server.held = server.held + 1
    file(id, server, score)
    return server.fields
  end
end
return false
)lua";

constexpr const char* kList = R"lua(
local out = {}
for _, id in ipairs(redis.call('ZRANGEBYSCORE', heard, '(' .. (now - ttl), '+inf')) do
  local server = redis.call('HMGET', serverKey(id), 'address', 'port', 'playerCount', 'gameTimer')
  if server[1] then
    for i = 1, 4 do out[#out + 1] = server[i] end
  end
end
return out
)lua";

constexpr const char* kDropSilent = R"lua(
local gone = redis.call('ZRANGEBYSCORE', heard, '-inf', now - ttl)
for _, id in ipairs(gone) do
  redis.call('ZREM', heard, id)
  redis.call('ZREM', offers, id)
  redis.call('ZREM', waiting, id)
  redis.call('DEL', serverKey(id), holdsKey(id))
end
return gone
)lua";

std::string Sha1Hex(const std::string& text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

RedisScript MakeScript(const char* body) {
  RedisScript script{std::string(kPrelude) + body, {}};
  script.sha1 = Sha1Hex(script.source);
  return script;
}

}  // namespace

const RedisScript& HeartbeatScript() {
  static const RedisScript script = MakeScript(kHeartbeat);
  return script;
}

const RedisScript& OfferScript() {
  static const RedisScript script = MakeScript(kOffer);
  return script;
}

const RedisScript& ListScript() {
  static const RedisScript script = MakeScript(kList);
  return script;
}

const RedisScript& DropSilentScript() {
  static const RedisScript script = MakeScript(kDropSilent);
  return script;
}

std::vector<std::string> CommonScriptArguments(const ScriptSettings& settings) {
  return {settings.keyPrefix, std::to_string(settings.silenceLimitMs), std::to_string(settings.seatHoldMs),
          std::to_string(kSeatsPerMatch), std::to_string(kLastJoinableGameTimer)};
}

}  // namespace skiprock::registry
