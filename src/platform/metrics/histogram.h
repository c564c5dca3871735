#pragma once
// A Prometheus histogram of durations with fixed bucket bounds: safe to observe from any thread,
// with no lock and no allocation, so it can sit in a frame loop or a request path.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace skiprock::metrics {

class Histogram {
 public:
  static constexpr size_t kMaxBounds = 16;

  /// Upper bounds in seconds, ascending; at most kMaxBounds (the rest is ignored).
  explicit Histogram(std::initializer_list<double> bounds);

  void Observe(double seconds) {
    size_t i = 0;
    while (i < count_ && seconds > bounds_[i]) ++i;
    buckets_[i].fetch_add(1, std::memory_order_relaxed);  // i == count_: only in +Inf
    sum_.fetch_add(seconds, std::memory_order_relaxed);
  }

  size_t BoundCount() const { return count_; }
  double Bound(size_t i) const { return bounds_[i]; }
  /// Observations at or below Bound(i), the Prometheus way (cumulative); i == BoundCount() is +Inf.
  uint64_t Cumulative(size_t i) const;
  uint64_t Count() const { return Cumulative(count_); }
  double Sum() const { return sum_.load(std::memory_order_relaxed); }

 private:
  std::array<double, kMaxBounds> bounds_{};
  size_t count_ = 0;
  std::array<std::atomic<uint64_t>, kMaxBounds + 1> buckets_{};
  std::atomic<double> sum_{0.0};
};

}  // namespace skiprock::metrics
