#include "game/player/move_allowance.h"

#include <algorithm>

namespace skiprock::game {

void MoveAllowance::Refill(float now) {
  if (started_ && now > last_) store_ = std::min(kJitterSlack, store_ + kTopSpeed * (now - last_));
  // A clock that went backwards (a new match) is taken as a fresh start.
  if (started_ && now < last_) store_ = kJitterSlack;
  started_ = true;
  last_ = now;
}

bool MoveAllowance::Spend(float distance, float now) {
  Refill(now);
  if (!(distance <= store_)) return false;  // also refuses NaN
  store_ -= distance;
  return true;
}

void MoveAllowance::Restart(float now) {
  store_ = kJitterSlack;
  started_ = true;
  last_ = now;
}

}  // namespace skiprock::game
