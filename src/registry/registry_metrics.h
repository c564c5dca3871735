#pragma once
// What the registry counts for /metrics: requests by route and status with their latency, store
// errors by reason, and the seats this instance's offers hold. Every call is safe from any request
// thread; the request path takes no lock (store errors, which are rare, take one).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/metrics/histogram.h"
#include "platform/metrics/metrics_text.h"
#include "registry/server_store.h"

namespace skiprock::registry {

enum class Route : uint8_t { SetServer, GetServer, ServerList, Other };
inline constexpr size_t kRoutes = 4;

class RegistryMetrics {
 public:
  RegistryMetrics();

  /// `took` is not kept for Route::Other, whose answers the HTTP library makes itself.
  void Request(Route route, int status, std::chrono::steady_clock::duration took);
  void StoreError(const std::string& reason);
  /// An offer made at `now` holds a seat for `hold`.
  void SeatHeld(Clock::time_point now);
  void SetSeatHold(std::chrono::milliseconds hold) { seatHold_ = hold; }

  /// Seats held at `now` by the offers of this instance.
  uint64_t SeatsHeld(Clock::time_point now) const;
  void Write(metrics::MetricsText& out, Clock::time_point now) const;

 private:
  /// The status codes counted on their own; any other is "other".
  static constexpr std::array<int, 9> kStatuses{200, 400, 403, 404, 405, 413, 429, 500, 503};
  static constexpr size_t kMaxStoreReasons = 16;
  /// Offers counted per second in a ring long enough for any seat hold up to its size.
  static constexpr size_t kHoldSlots = 64;

  std::array<std::array<std::atomic<uint64_t>, kStatuses.size() + 1>, kRoutes> requests_{};
  std::array<metrics::Histogram, kRoutes> latency_;
  mutable std::mutex storeMutex_;
  std::map<std::string, uint64_t> storeErrors_;
  struct HoldSlot {
    std::atomic<int64_t> second{-1};
    std::atomic<uint64_t> offers{0};
  };
  std::array<HoldSlot, kHoldSlots> holds_;
  std::chrono::milliseconds seatHold_ = kSeatHold;
};

}  // namespace skiprock::registry
