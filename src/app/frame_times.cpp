/*
 * Keeps frame durations in a ring buffer and picks percentiles from a copy, so the ring's order
 * survives.
 */
#include "app/frame_times.h"

#include <algorithm>
#include <cmath>

namespace skiprock::app {

void FrameTimes::Add(double milliseconds) {
  if (kept_.size() < kKept) {
    kept_.push_back(milliseconds);
  } else {
    // The slot of the oldest frame: with 8192 kept, the 8193rd overwrites index 0.
    kept_[count_ % kKept] = milliseconds;
  }
  ++count_;
}

void FrameTimes::Clear() {
  kept_.clear();
  count_ = 0;
}

double FrameTimes::Percentile(int percent) const {
  if (kept_.empty()) return 0.0;
  std::vector<double> sorted = kept_;
  const double p = std::clamp(percent, 0, 100) / 100.0;
  // Nearest rank, counted from 1: 95 percent of 10 frames is ceil(9.5) = 10, index 9.
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  const size_t at = rank == 0 ? 0 : rank - 1;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(at), sorted.end());
  return sorted[at];
}

}  // namespace skiprock::app
