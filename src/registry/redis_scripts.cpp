/*
 * Builds the four Lua programs that keep the server table in Redis, each one a shared prelude
 * followed by its own body. The prelude takes its keys, limits and clock from the call and defines
 * the functions that read a server, score it, file it and hold a seat on it. Heartbeats write a
 * server's hash and file it in `offers` or `returning`; offers pop the lowest score, check it
 * against the hash, hold a seat and file the server again. The list and the sweep work from
 * `heard` instead. The prelude reads its inputs by position, so CommonScriptArguments must keep
 * the same order, and a body's own arguments start at ARGV[6].
 */
#include "registry/redis_scripts.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

#include "registry/server_selection.h"

namespace skiprock::registry {

namespace {

// KEYS: heard, offers, returning. ARGV[1..5]: the prefix of the server keys, silence limit (ms), seat
// hold (ms), seats per match, first gameTimer that is no longer offered.
//
// Scores and times go back to Redis as integer text: a Lua number passed to redis.call is formatted
// as %.17g every time, which costs nearly as much as a ZADD itself.
constexpr const char* kPrelude = R"lua(
local heard, offers, returning = KEYS[1], KEYS[2], KEYS[3]
local serverPrefix = ARGV[1]
local ttl = tonumber(ARGV[2])
local hold = tonumber(ARGV[3])
local seatsPerMatch = tonumber(ARGV[4])
local lastJoinable = tonumber(ARGV[5])
local clock = redis.call('TIME')
local now = tonumber(clock[1]) * 1000 + math.floor(tonumber(clock[2]) / 1000)
local format = string.format

-- The server's reported fields (1..6: address, port, playerCount, gameTimer, ws, botCount, as a reply
-- gives them),
-- with `count` (the people: players that are not bots), `alone` (no people), `timer`, `holds` (the
-- end times of its live holds, as text) and `firstHoldEnd`; nil when it fell silent (its key expired).
local function readServer(id)
  local server = redis.call('HMGET', serverPrefix .. id, 'address', 'port', 'playerCount', 'gameTimer', 'ws', 'holds',
                            'botCount')
  if not server[1] then return nil end
  if not server[5] then server[5] = '' end
  local holds, first = {}, nil
  if server[6] then
    for ending in string.gmatch(server[6], '%d+') do
      local at = tonumber(ending)
      if at > now then
        holds[#holds + 1] = ending
        if not first or at < first then first = at end
      end
    end
  end
  local bots = tonumber(server[7] or '0')
  server[6], server[7] = format('%d', bots), nil
  server.count, server.timer, server.holds, server.firstHoldEnd = tonumber(server[3]) - bots, tonumber(server[4]), holds, first
  server.alone = server.count == 0
  return server
end

-- The server's score in `offers` (people there first, then seats left, then elapsed seconds), or nil
-- when it cannot be offered now (nil: fallen silent). A server that went back from `returning` at
-- the score of one seat left with people is filed again at its true score when it comes up.
local function scoreOf(server)
  if not server or server.count >= seatsPerMatch or server.timer >= lastJoinable then return nil end
  local seatsLeft = seatsPerMatch - server.count - #server.holds
  if seatsLeft <= 0 then return nil end
  local alone = server.alone and (seatsPerMatch + 1) * 1000 or 0
  return alone + seatsLeft * 1000 + server.timer
end

-- Files the server where its count, clock and holds put it, given the score it has in `offers` now
-- (nil: none). Returns its offer score, or nil when it cannot be offered now. A server is in `offers`
-- or in `returning` or in neither, never in both.
local function file(id, server, stored)
  local score = scoreOf(server)
  if score then
    if score ~= stored then redis.call('ZADD', offers, format('%d', score), id) end
    return score
  end
  if stored then redis.call('ZREM', offers, id) end
  if server and server.count < seatsPerMatch and server.timer < lastJoinable then
    -- Full only by held seats: back in `offers` when the first hold ends, at the score of one seat
    -- left, which it has then at least. Both are in its score here (gameTimer < lastJoinable < 1024),
    -- so that it goes back unread.
    redis.call('ZADD', returning, format('%d', server.firstHoldEnd * 1024 + server.timer), id)
  else
    -- Full, too late, or silent: only its own next heartbeat can change that.
    redis.call('ZREM', returning, id)
  end
  return nil
end

-- Holds one more seat on the server. The holds live in the server's own hash, so they expire with it
-- and a heartbeat (which sets only the reported fields) leaves them alone.
local function holdSeat(id, server)
  local ending = now + hold
  server.holds[#server.holds + 1] = format('%d', ending)
  if not server.firstHoldEnd or ending < server.firstHoldEnd then server.firstHoldEnd = ending end
  redis.call('HSET', serverPrefix .. id, 'holds', table.concat(server.holds, ' '))
end
)lua";

// The limit is checked before the first write, so a heartbeat answered 'full' leaves no trace. It
// counts live entries of `heard`, so servers that fell silent but are not yet swept take up no
// room, and a server whose hash still exists is let through even at the limit. The id leaves
// `returning` before it is filed because file() does not remove it from there when it finds a
// score; without that step a server could be in both sets. Setting the reported fields keeps
// `holds`, so readServer still counts the held seats.
constexpr const char* kHeartbeat = R"lua(
local id = ARGV[6]
local key = serverPrefix .. id
local known = redis.call('EXISTS', key) == 1
if not known and redis.call('ZCOUNT', heard, format('(%d', now - ttl), '+inf') >= tonumber(ARGV[11]) then
  return 'full'
end
redis.call('HSET', key, 'address', ARGV[7], 'port', ARGV[8], 'playerCount', ARGV[9], 'gameTimer', ARGV[10], 'ws', ARGV[12],
           'botCount', ARGV[13])
redis.call('PEXPIRE', key, ttl)
redis.call('ZADD', heard, format('%d', now), id)
redis.call('ZREM', returning, id)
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
-- The servers whose first hold has ended go back to `offers` at one seat left (1000 + gameTimer), in
-- runs of ZADD short enough for unpack's limit.
local due = format('%d', now * 1024 + 1023)
local ended = redis.call('ZRANGEBYSCORE', returning, '-inf', due, 'WITHSCORES')
if #ended > 0 then
  redis.call('ZREMRANGEBYSCORE', returning, '-inf', due)
  local run = {}
  for i = 1, #ended, 2 do
    run[#run + 1] = format('%d', 1000 + tonumber(ended[i + 1]) % 1024)
    run[#run + 1] = ended[i]
    if #run == 512 or i + 1 == #ended then
      redis.call('ZADD', offers, unpack(run))
      run = {}
    end
  end
end
-- The best offer now, with one more seat held on it; false when no server has a free seat.
-- A pass takes the first server out of `offers` and either offers it, when its score there was its
-- true one, or files it again at that. In one run (one `now`) a server filed again is filed at its
-- true score, so the passes end; the bound is a safety net.
local function offerOne()
  for _ = 1, 1000000 do
    local top = redis.call('ZPOPMIN', offers)
    if #top == 0 then return false end
    local id, stored = top[1], tonumber(top[2])
    local chosen = server(id)
    if chosen and scoreOf(chosen) == stored then
      holdSeat(id, chosen)
      file(id, chosen, nil)
      return chosen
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

// Returns six values per server in one flat array, so a reply of 12 elements is two servers. The
// defaults for `ws` and `botCount` keep that stride filled when a hash lacks them. An id whose
// hash has already expired is skipped, although `heard` still has it.
constexpr const char* kList = R"lua(
local out = {}
for _, id in ipairs(redis.call('ZRANGEBYSCORE', heard, format('(%d', now - ttl), '+inf')) do
  local server = redis.call('HMGET', serverPrefix .. id, 'address', 'port', 'playerCount', 'gameTimer', 'ws', 'botCount')
  if server[1] then
    if not server[5] then server[5] = '' end
    if not server[6] then server[6] = '0' end
    for i = 1, 6 do out[#out + 1] = server[i] end
  end
end
return out
)lua";

// The bound includes now - ttl while the list and the heartbeat's count exclude it, so a server is
// on one side or the other: with a ttl of 30000 at 100000, one heard at 70000 is dropped and one
// heard at 70001 is live. Members of a sorted set do not expire with the hash, so the sweep has to
// remove them itself.
constexpr const char* kDropSilent = R"lua(
local gone = redis.call('ZRANGEBYSCORE', heard, '-inf', format('%d', now - ttl))
for _, id in ipairs(gone) do
  redis.call('ZREM', heard, id)
  redis.call('ZREM', offers, id)
  redis.call('ZREM', returning, id)
  redis.call('DEL', serverPrefix .. id)
end
return gone
)lua";

// EVALSHA finds a script by the SHA1 of its exact source, written as 40 hex digits.
std::string Sha1Hex(const std::string& text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha1(), nullptr);
  std::string hex;
  // Runs to the size the digest reported, since the array has room for longer digests than SHA1's
  // 20 bytes.
  for (unsigned int i = 0; i < size; ++i) {
    // Two digits and the terminator. The zero padding matters: byte 10 must give "0a", or the text
    // would come out short.
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// Prelude and body become one Lua chunk, which is how the body can use the prelude's locals; the
// prelude must come first.
RedisScript MakeScript(const char* body) {
  RedisScript script{std::string(kPrelude) + body, {}};
  // Hashed after joining, so an edit to the prelude, even to a Lua comment, changes the hash of
  // all four scripts.
  script.sha1 = Sha1Hex(script.source);
  return script;
}

}  // namespace

// Built on the first call and kept until the program ends; C++ makes that initialization safe
// between threads, so callers may hold on to the reference.
const RedisScript& HeartbeatScript() {
  static const RedisScript script = MakeScript(kHeartbeat);
  return script;
}

// With ten seats, 3 people, 2 live holds and gameTimer 40, a server scores 5 * 1000 + 40 = 5040.
// If it is full by holds and the first ends at 5000 ms, it waits in `returning` at 5000 * 1024 +
// 40 = 5120040; at 5000 ms the due bound is 5121023, so it goes back at 1000 + 40 = 1040. Asking
// for three offers when one seat is free gives one server and two nils.
const RedisScript& OfferScript() {
  static const RedisScript script = MakeScript(kOffer);
  return script;
}

// Needs no arguments beyond the common ones, and its body writes nothing.
const RedisScript& ListScript() {
  static const RedisScript script = MakeScript(kList);
  return script;
}

// Also runs on the common arguments alone. The ids it returns are gone from `heard`, so a second
// sweep does not report them again unless they were heard in between.
const RedisScript& DropSilentScript() {
  static const RedisScript script = MakeScript(kDropSilent);
  return script;
}

// The numbers travel as text and the prelude turns them back with tonumber. A caller appends the
// script's own arguments after these.
std::vector<std::string> CommonScriptArguments(const ScriptSettings& settings) {
  const std::string& prefix = settings.keyPrefix;
  // The count tells Redis that the next three strings are KEYS and the rest ARGV. The server
  // prefix comes after them, as ARGV[1], because the scripts append ids to it that they may learn
  // while running.
  return {"3",
          prefix + "heard",
          prefix + "offers",
          prefix + "returning",
          prefix + "server:",
          std::to_string(settings.silenceLimitMs),
          std::to_string(settings.seatHoldMs),
          std::to_string(kSeatsPerMatch),
          std::to_string(kLastJoinableGameTimer)};
}

}  // namespace skiprock::registry
