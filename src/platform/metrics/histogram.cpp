/*
 * Stores the bucket bounds and adds up the separate bucket counters on reading, so an observation
 * has to touch one bucket only.
 */
#include "platform/metrics/histogram.h"

namespace skiprock::metrics {

Histogram::Histogram(std::initializer_list<double> bounds) {
  for (double bound : bounds) {
    if (count_ == kMaxBounds) break;
    bounds_[count_++] = bound;
  }
}

// Buckets holding 2, 3 and 1 read as 2, 5 and 6.
uint64_t Histogram::Cumulative(size_t i) const {
  uint64_t total = 0;
  for (size_t b = 0; b <= i && b <= count_; ++b) total += buckets_[b].load(std::memory_order_relaxed);
  return total;
}

}  // namespace skiprock::metrics
