#pragma once
// Which server a matching client is offered. The Redis store applies the same rules in its script;
// the constants here are handed to it so both stores decide alike.
#include <cstdint>
#include <string>

#include "game/rules/game_config.h"
#include "registry/server_store.h"

namespace skiprock::registry {

inline constexpr int32_t kSeatsPerMatch = game::GameConfig::MaxPlayer;
/// A client needs time to connect and place its base; the game server admits nobody once 10 s or
/// less of the match are left, so a server reporting this many elapsed seconds or more is not offered.
inline constexpr int32_t kLastJoinableGameTimer = game::GameConfig::GameTime - 10;

/// Seats still free for new players, the seats held by recent offers counted as taken and a bot's
/// seat as free (it leaves when a person comes).
int32_t SeatsLeft(const ServerEntry& entry, int32_t heldSeats);

/// A free seat and more than 10 seconds of the match left.
bool IsJoinable(const ServerEntry& entry, int32_t heldSeats);

/// A server with the seats held on it, as selection compares it.
struct OfferCandidate {
  const ServerEntry* entry = nullptr;
  int32_t heldSeats = 0;
};

/// People in its match: the players that are not bots.
int32_t PeoplePlaying(const ServerEntry& entry);

/// `a` is the better offer: people already playing there (bots alone are no company), then fewer
/// seats left (a fuller match starts sooner and plays better), then less elapsed time (more of the
/// match left), then the lower address and port so the choice is stable.
bool IsBetterOffer(const OfferCandidate& a, const OfferCandidate& b);

/// A text for (address, port) that sorts byte-wise in the tie-break order of IsBetterOffer: the
/// space sorts below every character an address may hold, and the port is zero-padded.
std::string OfferOrderKey(const std::string& address, int32_t port);

}  // namespace skiprock::registry
