/*
 * Ranks servers for an offer with plain arithmetic on one entry and its held seats. Joinability
 * and ranking both go through SeatsLeft, so a change to how seats are counted moves both together.
 */
#include "registry/server_selection.h"

#include <fmt/format.h>

#include <tuple>

namespace skiprock::registry {

int32_t PeoplePlaying(const ServerEntry& entry) { return entry.playerCount - entry.botCount; }

int32_t SeatsLeft(const ServerEntry& entry, int32_t heldSeats) {
  // With 4 players of whom 3 are bots, and 1 held seat, 2 seats count as taken.
  return kSeatsPerMatch - PeoplePlaying(entry) - heldSeats;
}

bool IsJoinable(const ServerEntry& entry, int32_t heldSeats) {
  return SeatsLeft(entry, heldSeats) > 0 && entry.gameTimer < kLastJoinableGameTimer;
}

bool IsBetterOffer(const OfferCandidate& a, const OfferCandidate& b) {
  const int32_t seatsA = SeatsLeft(*a.entry, a.heldSeats);
  const int32_t seatsB = SeatsLeft(*b.entry, b.heldSeats);
  const bool aloneA = PeoplePlaying(*a.entry) == 0;
  const bool aloneB = PeoplePlaying(*b.entry) == 0;
  return std::tie(aloneA, seatsA, a.entry->gameTimer, a.entry->address, a.entry->port) <
         std::tie(aloneB, seatsB, b.entry->gameTimer, b.entry->address, b.entry->port);
}

// Without the padding "80" would sort after "443"; as "00080" and "00443" the text order is the
// numeric one.
std::string OfferOrderKey(const std::string& address, int32_t port) { return fmt::format("{} {:05}", address, port); }

}  // namespace skiprock::registry
