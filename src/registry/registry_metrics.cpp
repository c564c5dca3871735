#include "registry/registry_metrics.h"

#include <string_view>

namespace skiprock::registry {
namespace {

constexpr std::array<std::string_view, kRoutes> kRouteNames{"set_server", "get_server", "server_list", "other"};

int64_t SecondOf(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

metrics::Histogram LatencyHistogram() {
  return metrics::Histogram{0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5};
}

}  // namespace

RegistryMetrics::RegistryMetrics()
    : latency_{LatencyHistogram(), LatencyHistogram(), LatencyHistogram(), LatencyHistogram()} {}

void RegistryMetrics::Request(Route route, int status, std::chrono::steady_clock::duration took) {
  size_t column = kStatuses.size();
  for (size_t i = 0; i < kStatuses.size(); ++i) {
    if (kStatuses[i] == status) column = i;
  }
  const auto r = static_cast<size_t>(route);
  requests_[r][column].fetch_add(1, std::memory_order_relaxed);
  if (route != Route::Other) latency_[r].Observe(std::chrono::duration<double>(took).count());
}

void RegistryMetrics::StoreError(const std::string& reason) {
  std::lock_guard lock(storeMutex_);
  // The reasons are the store's own short texts; a cap keeps the label set small whatever comes.
  if (!storeErrors_.contains(reason) && storeErrors_.size() >= kMaxStoreReasons) {
    ++storeErrors_["other"];
    return;
  }
  ++storeErrors_[reason];
}

void RegistryMetrics::SeatHeld(Clock::time_point now) {
  const int64_t second = SecondOf(now);
  HoldSlot& slot = holds_[static_cast<size_t>(second) % kHoldSlots];
  int64_t seen = slot.second.load(std::memory_order_acquire);
  // The first offer of a new second takes the slot over; a racing one may lose a count, which a
  // gauge of an 8 s window can afford.
  if (seen != second && slot.second.compare_exchange_strong(seen, second)) slot.offers.store(0);
  slot.offers.fetch_add(1, std::memory_order_relaxed);
}

uint64_t RegistryMetrics::SeatsHeld(Clock::time_point now) const {
  const int64_t second = SecondOf(now);
  // Whole seconds: an offer counts until the end of the second in which its hold ends.
  const int64_t window = std::min<int64_t>(static_cast<int64_t>(kHoldSlots) - 1,
                                           std::chrono::duration_cast<std::chrono::seconds>(seatHold_).count());
  uint64_t held = 0;
  for (const HoldSlot& slot : holds_) {
    const int64_t at = slot.second.load(std::memory_order_acquire);
    if (at >= 0 && at <= second && second - at <= window) held += slot.offers.load(std::memory_order_relaxed);
  }
  return held;
}

void RegistryMetrics::Write(metrics::MetricsText& out, Clock::time_point now) const {
  for (size_t r = 0; r < kRoutes; ++r) {
    for (size_t s = 0; s <= kStatuses.size(); ++s) {
      const uint64_t count = requests_[r][s].load(std::memory_order_relaxed);
      if (count == 0) continue;
      const std::string status = s < kStatuses.size() ? std::to_string(kStatuses[s]) : "other";
      out.Counter("skiprock_registry_requests_total", "Requests answered, by route and HTTP status",
                  static_cast<double>(count), {{"route", kRouteNames[r]}, {"status", status}});
    }
  }
  for (size_t r = 0; r < kRoutes - 1; ++r) {  // no handler runs for the other requests
    out.Histogram("skiprock_registry_request_duration_seconds", "Time from a request's routing to its answer",
                  latency_[r], {{"route", kRouteNames[r]}});
  }
  {
    std::lock_guard lock(storeMutex_);
    for (const auto& [reason, count] : storeErrors_) {
      out.Counter("skiprock_registry_store_errors_total", "Requests the store could not serve, by reason",
                  static_cast<double>(count), {{"reason", reason}});
    }
  }
  out.Gauge("skiprock_registry_seats_held", "Seats held now by this instance's recent offers",
            static_cast<double>(SeatsHeld(now)));
}

}  // namespace skiprock::registry
