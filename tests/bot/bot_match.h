#pragma once
// What the bot match tests share: seating a bot on a client, waiting for every bot to play,
// stopping the play so the links can catch up, and a digest of a peer's field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match_harness.h"

namespace skiprock::bot::testing {

using game::testing::Peer;

/// A bot pilot and the input controller it drives on `client`'s controller object.
void SeatBot(Peer& client, uint64_t seed);
/// Every bot holds its own player and the match is on.
bool AllPlaying(const std::vector<Peer*>& bots);
/// No more input from the bots, and the server ends every ball.
void StopPlay(Peer& server, const std::vector<Peer*>& bots);
/// FNV-1a of the brick status list and every player index's capture share; 0 with no map.
uint64_t FieldHash(Peer& peer);
/// Bricks that are not neutral on `peer`.
size_t CapturedBricks(Peer& peer);

}  // namespace skiprock::bot::testing
