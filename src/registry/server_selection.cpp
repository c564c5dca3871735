#include "registry/server_selection.h"

#include <tuple>

#include "game/rules/game_config.h"

namespace skiprock::registry {

namespace {
// A client needs time to connect and place its base; the game server admits nobody past this point.
constexpr int32_t kMinSecondsLeft = 10;
}  // namespace

bool IsJoinable(const ServerEntry& entry) {
  return entry.playerCount < game::GameConfig::MaxPlayer &&
         game::GameConfig::GameTime - entry.gameTimer > kMinSecondsLeft;
}

bool IsBetterOffer(const ServerEntry& a, const ServerEntry& b) {
  return std::tie(b.playerCount, a.gameTimer, a.address, a.port) <
         std::tie(a.playerCount, b.gameTimer, b.address, b.port);
}

std::optional<ServerEntry> PickServer(const ServerStore& store, Clock::time_point cutoff) {
  std::optional<ServerEntry> best;
  store.ForEachHeardAfter(cutoff, [&](const ServerEntry& entry) {
    if (IsJoinable(entry) && (!best || IsBetterOffer(entry, *best))) best = entry;
  });
  return best;
}

}  // namespace skiprock::registry
