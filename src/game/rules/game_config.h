#pragma once
// The match constants.
#include <cstdint>

namespace skiprock::game {

struct GameConfig {
  /// Match length, seconds.
  static constexpr int32_t GameTime = 600;
  /// Player slots in a match.
  static constexpr int32_t MaxPlayer = 10;
  /// Cap on one player's balls in flight.
  static constexpr int32_t MaxPlayerBall = 30;
  /// Energy a player regains per second.
  static constexpr int32_t EnergyRecover = 10;
  /// Kept for completeness; nothing moves at this speed.
  static constexpr int32_t PlayerMoveSpeed = 5;
  /// Seconds after which the matching view reports a time-out.
  static constexpr int32_t MatchingTimeOut = 10;
  /// Energy represented by one energy pip on a base. (The name's spelling is the established one.)
  static constexpr int32_t BallCounsume = 20;
};

}  // namespace skiprock::game
