#pragma once
// Which server a matching client is offered.
#include <optional>

#include "registry/server_store.h"

namespace skiprock::registry {

/// Room for one more player and more than 10 seconds of the match left.
bool IsJoinable(const ServerEntry& entry);

/// `a` is the better offer: more players (a fuller match starts sooner and plays better), then less
/// elapsed time (more of the match left), then the lower address and port so the choice is stable.
bool IsBetterOffer(const ServerEntry& a, const ServerEntry& b);

/// The best joinable server among those last heard after `cutoff`; none when no server qualifies.
std::optional<ServerEntry> PickServer(const ServerStore& store, Clock::time_point cutoff);

}  // namespace skiprock::registry
