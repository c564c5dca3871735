#include "registry/registry_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <tuple>

#include "platform/tokens/join_token.h"
#include "registry/set_server_query.h"

namespace skiprock::registry {

namespace {

using nlohmann::json;

json ToJson(const ServerEntry& entry) {
  json out{{"ip", entry.address},
           {"port", std::to_string(entry.port)},
           {"playerCount", std::to_string(entry.playerCount)},
           {"gameTimer", std::to_string(entry.gameTimer)}};
  // Beside the four members, only for a server with a WebSocket door: the others' replies stay as they were.
  if (!entry.ws.empty()) out["ws"] = entry.ws;
  return out;
}

ApiReply TextReply(int status, std::string text) { return ApiReply{status, "text/plain", std::move(text)}; }

}  // namespace

ApiReply RegistryApi::StoreUnavailableReply(const StoreUnavailable& error) {
  if (metrics_ != nullptr) metrics_->StoreError(error.what());
  return TextReply(503, std::string("store unavailable: ") + error.what());
}

std::string NormalizeSourceAddress(std::string_view address) {
  constexpr std::string_view kMappedPrefix = "::ffff:";
  if (address.size() > kMappedPrefix.size() && address.substr(0, kMappedPrefix.size()) == kMappedPrefix &&
      address.find('.') != std::string_view::npos) {
    address.remove_prefix(kMappedPrefix.size());
  }
  return std::string(address);
}

RegistryApi::RegistryApi(std::unique_ptr<ServerStore> store, size_t maxServers, std::string_view token,
                         ClockFunction clock, engine::Logger& log)
    : store_(std::move(store)), maxServers_(maxServers), token_(token), clock_(std::move(clock)), log_(log) {}

void RegistryApi::DropSilent() {
  for (const ServerEntry& entry : store_->DropSilent()) {
    log_.Info("server {}:{} silent for {} s, dropped", entry.address, entry.port, kServerSilenceLimit.count());
  }
}

void RegistryApi::SweepNowAndThen(Clock::time_point now) {
  const int64_t nowTicks = now.time_since_epoch().count();
  int64_t next = nextSweep_.load(std::memory_order_relaxed);
  const int64_t second = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
  if (nowTicks < next || !nextSweep_.compare_exchange_strong(next, nowTicks + second)) return;
  DropSilent();
}

ApiReply RegistryApi::SetServer(const std::multimap<std::string, std::string>& params, std::string_view sourceAddress,
                                std::string_view authorization) {
  const Clock::time_point now = Now();
  if (!token_.Accepts(authorization)) {
    uint64_t suppressed = 0;
    if (forbiddenWarnings_.Allow(now, suppressed)) {
      log_.Warn("registration from {} refused: wrong or missing token ({} more refused since the last warning)",
                NormalizeSourceAddress(sourceAddress), suppressed);
    }
    return TextReply(403, "forbidden");
  }
  SetServerQueryResult parsed = ParseSetServerQuery(params);
  if (!parsed.query) return TextReply(400, parsed.error);
  const SetServerQuery& query = *parsed.query;

  ServerEntry entry;
  entry.address = query.ip.empty() ? NormalizeSourceAddress(sourceAddress) : query.ip;
  if (!IsValidAddress(entry.address)) return TextReply(400, "no usable source address");
  entry.port = query.port;
  entry.playerCount = query.playerCount;
  entry.gameTimer = query.gameTimer;
  entry.ws = WebSocketAddress(query, entry.address);
  entry.botCount = query.botCount;

  ServerStore::PutResult put;
  try {
    SweepNowAndThen(now);
    put = store_->Put(entry);
    if (put == ServerStore::PutResult::Full) {
      // Silent servers may still occupy room between sweeps.
      DropSilent();
      put = store_->Put(entry);
    }
  } catch (const StoreUnavailable& error) {
    return StoreUnavailableReply(error);
  }
  switch (put) {
    case ServerStore::PutResult::Added: log_.Info("server {}:{} registered", entry.address, entry.port); break;
    case ServerStore::PutResult::Updated: break;
    case ServerStore::PutResult::Full: {
      uint64_t suppressed = 0;
      if (fullWarnings_.Allow(now, suppressed)) {
        log_.Warn("server table full ({} servers): {}:{} refused ({} more refused since the last warning)", maxServers_,
                  entry.address, entry.port, suppressed);
      }
      return TextReply(503, "registry full");
    }
  }
  return TextReply(200, "ok");
}

ApiReply RegistryApi::GetServer() {
  std::optional<ServerEntry> best;
  const Clock::time_point now = Now();
  try {
    SweepNowAndThen(now);
    best = store_->TakeOffer();
  } catch (const StoreUnavailable& error) {
    return StoreUnavailableReply(error);
  }
  if (best && metrics_ != nullptr) metrics_->SeatHeld(now);
  // With nothing to offer, the reply still carries all four members, with an empty "ip".
  json reply = best ? ToJson(*best) : ToJson(ServerEntry{});
  if (best && !joinKey_.empty()) {
    const int64_t unixNow =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    reply["joinToken"] = tokens::MintJoinToken(joinKey_, best->address, static_cast<uint16_t>(best->port), unixNow);
  }
  return ApiReply{200, "application/json", reply.dump()};
}

ApiReply RegistryApi::ServerList() {
  std::vector<ServerEntry> live;
  try {
    SweepNowAndThen(Now());
    live = store_->Live();
  } catch (const StoreUnavailable& error) {
    return StoreUnavailableReply(error);
  }
  std::sort(live.begin(), live.end(), [](const ServerEntry& a, const ServerEntry& b) {
    return std::tie(a.address, a.port) < std::tie(b.address, b.port);
  });
  json list = json::array();
  for (const ServerEntry& entry : live) list.push_back(ToJson(entry));
  return ApiReply{200, "application/json", list.dump()};
}

}  // namespace skiprock::registry
