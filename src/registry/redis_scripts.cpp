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

-- The server's fields and the end times of its live holds; nil when it fell silent (its key expired).
local function readServer(id)
  local fields = redis.call('HMGET', serverKey(id), 'address', 'port', 'playerCount', 'gameTimer', 'holds')
  if not fields[1] then return nil end
  local holds = {}
  for ending in string.gmatch(fields[5] or '', '%d+') do
    local at = tonumber(ending)
    if at > now then holds[#holds + 1] = at end
  end
  return {fields = {fields[1], fields[2], fields[3], fields[4]}, count = tonumber(fields[3]),
          timer = tonumber(fields[4]), holds = holds}
end

-- The server's score in `offers` (seats left, then elapsed seconds), or nil when it cannot be offered
-- now (nil: fallen silent).
local function scoreOf(server)
  if not server or server.count >= seatsPerMatch or server.timer >= lastJoinable then return nil end
  local seatsLeft = seatsPerMatch - server.count - #server.holds
  if seatsLeft <= 0 then return nil end
  return seatsLeft * 1000 + server.timer
end

-- Files the server where its count, clock and holds put it, given the score it has in `offers` now
-- (nil: none). Returns its offer score, or nil when it cannot be offered now. A server is in `offers`
-- or in `waiting` or in neither, never in both.
local function file(id, server, stored)
  local score = scoreOf(server)
  if score then
    if score ~= stored then redis.call('ZADD', offers, score, id) end
    return score
  end
  if stored then redis.call('ZREM', offers, id) end
  if server and server.count < seatsPerMatch and server.timer < lastJoinable then
    -- Full only by held seats: back in `offers` when the first hold ends.
    redis.call('ZADD', waiting, math.min(unpack(server.holds)), id)
  else
    -- Full, too late, or silent: only its own next heartbeat can change that.
    redis.call('ZREM', waiting, id)
  end
  return nil
end

-- Holds one more seat on the server. The holds live in the server's own hash, so they expire with it
-- and a heartbeat (which sets only the reported fields) leaves them alone.
local function holdSeat(id, server)
  server.holds[#server.holds + 1] = now + hold
  redis.call('HSET', serverKey(id), 'holds', table.concat(server.holds, ' '))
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

// ARGV[6]: how many offers to make, one after the other, each the best that the ones before it left.
constexpr const char* kOffer = R"lua(
local wanted = tonumber(ARGV[6])
-- Nothing else runs while this script does, so a server read once stays as read (or as changed here).
local known = {}
local function server(id)
  if known[id] == nil then known[id] = readServer(id) or false end
  return known[id] or nil
end
local ready = redis.call('ZRANGEBYSCORE', waiting, '-inf', now)
if #ready > 0 then
  redis.call('ZREMRANGEBYSCORE', waiting, '-inf', now)
  for _, id in ipairs(ready) do file(id, server(id), nil) end
end
-- The best offer now, with one more seat held on it; false when no server has a free seat.
-- A pass takes the first server out of `offers` and either offers it, when its score there was its
-- true one, or files it again at that. In one run (one `now`) no server is filed at a score it does
-- not have, so the passes end; the bound is a safety net.
local function offerOne()
  for _ = 1, 1000000 do
    local top = redis.call('ZPOPMIN', offers)
    if #top == 0 then return false end
    local id, stored = top[1], tonumber(top[2])
    local chosen = server(id)
    if chosen and scoreOf(chosen) == stored then
      holdSeat(id, chosen)
      file(id, chosen, nil)
      return chosen.fields
    end
    file(id, chosen, nil)
  end
  return false
end
local results = {}
for n = 1, wanted do
  results[n] = offerOne()
  if not results[n] then
    -- No seat left for this one, so none for the ones after it either.
    for rest = n + 1, wanted do results[rest] = false end
    break
  end
end
return results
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
  redis.call('DEL', serverKey(id))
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
