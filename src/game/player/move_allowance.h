#pragma once
// How far the server lets a client move its base: no faster than the controls can move it, with a
// store of distance for moves that arrive bunched by network jitter. A move request spends from the
// store, and game time refills it at the top speed up to the store's size.
namespace skiprock::game {

class MoveAllowance {
 public:
  /// World units per game second: the stick moves a base at 5; the keys, not normalised, move it
  /// diagonally at 5 * sqrt(2), about 7.07.
  static constexpr float kTopSpeed = 7.5f;
  /// World units: half a second of travel at the top speed may arrive at once.
  static constexpr float kJitterSlack = kTopSpeed * 0.5f;

  /// True, and the distance spent, when a move of `distance` at game time `now` is within reach.
  bool Spend(float distance, float now);
  /// Starts afresh at game time `now` (the base was placed by the server).
  void Restart(float now);

 private:
  void Refill(float now);

  float store_ = kJitterSlack;
  float last_ = 0.0f;
  bool started_ = false;
};

}  // namespace skiprock::game
