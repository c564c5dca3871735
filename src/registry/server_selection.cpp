/*
 * Ranks servers for an offer by free seats, elapsed time and address.
 */
#include "registry/server_selection.h"

#include <fmt/format.h>

#include <tuple>

namespace skiprock::registry {

int32_t SeatsLeft(const ServerEntry& entry, int32_t heldSeats) {
  // Goes negative when players and holds outnumber the seats, which IsJoinable treats as full.
  return kSeatsPerMatch - entry.playerCount - heldSeats;
}

bool IsJoinable(const ServerEntry& entry, int32_t heldSeats) {
  return SeatsLeft(entry, heldSeats) > 0 && entry.gameTimer < kLastJoinableGameTimer;
}

bool IsBetterOffer(const OfferCandidate& a, const OfferCandidate& b) {
  const int32_t seatsA = SeatsLeft(*a.entry, a.heldSeats);
  const int32_t seatsB = SeatsLeft(*b.entry, b.heldSeats);
  return std::tie(seatsA, a.entry->gameTimer, a.entry->address, a.entry->port) <
         std::tie(seatsB, b.entry->gameTimer, b.entry->address, b.entry->port);
}

// Five digits fit port 65535; without the padding 10000 would sort before 9000.
std::string OfferOrderKey(const std::string& address, int32_t port) { return fmt::format("{} {:05}", address, port); }

}  // namespace skiprock::registry
