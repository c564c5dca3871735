#pragma once
// Fixed ids of the game's remote calls; server and clients must agree on every one of them.
#include <cstdint>

namespace skiprock::game::RpcId {

inline constexpr uint32_t SubmitLaunchBallRequestServerRpc = 2041307000u;
inline constexpr uint32_t SubmitMoveBaseRequestServerRpc = 2102184275u;
inline constexpr uint32_t OnMoveBaseClientRpc = 3456918937u;
inline constexpr uint32_t OnGetBuffClientRpc = 3594074918u;
inline constexpr uint32_t OnGameEndClientRpc = 1899272934u;
inline constexpr uint32_t OnHitClientRpc = 1706482460u;
inline constexpr uint32_t OnBallEndClientRpc = 2399913524u;

}  // namespace skiprock::game::RpcId
