#pragma once
// Concurrent offers of one registry instance grouped into fewer store calls once the store is busy.
// A request that finds fewer than a few calls in flight makes its own call at once, so a lone client,
// and a handful, pay nothing for the grouping. Requests arriving while that many are in flight queue,
// and when one of those calls ends the first queued request makes one call for all the queued ones
// (up to a limit), one offer each, in the order they came. Against Redis, where each call costs a
// round trip and a script run, this is what keeps the offers per second growing with the clients
// after Redis itself is busy.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "registry/server_store.h"

namespace skiprock::registry {

class OfferBatcher {
 public:
  using Offers = std::vector<std::optional<ServerEntry>>;
  /// Makes `count` offers one after the other, atomically, and returns them in order (an empty one
  /// where no seat was left). Throws StoreUnavailable when the store cannot answer.
  using MakeOffers = std::function<Offers(size_t count)>;

  struct Options {
    /// A queued request gives up after this with StoreUnavailable("timed out"), whether or not its
    /// call has been made. A request that makes a call itself is bounded by the store's own timeouts.
    std::chrono::milliseconds queueLimit{2000};
    size_t maxOffersPerCall = 64;
    /// Calls made at once before requests queue. A single call in flight would add a hand-off
    /// between threads to every queued request, which costs more than it saves while the store
    /// still has room; measured with the registry bench.
    size_t maxCallsInFlight = 4;
  };

  OfferBatcher(MakeOffers makeOffers, Options options);

  /// One offer, made alone or grouped with the offers queued beside it. A failed call fails every
  /// request it was made for, with the same reason.
  std::optional<ServerEntry> Take();
  /// Requests queued now, waiting for a call to be made for them.
  size_t Queued();

 private:
  struct Request;
  using Batch = std::vector<std::shared_ptr<Request>>;

  // Each is called holding the lock.
  /// The batch for the next call: `leader`, then the queued requests in order.
  Batch TakeQueued(std::shared_ptr<Request> leader);
  /// Makes the call for `batch` (unlocked meanwhile), answers its members and passes the call on.
  std::optional<ServerEntry> MakeCall(Batch batch, std::unique_lock<std::mutex>& lock);
  /// Hands the ending call to the first queued request (returned, to be woken), or ends it.
  std::shared_ptr<Request> PassOn();

  const MakeOffers makeOffers_;
  const Options options_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<Request>> queue_;
  size_t inFlight_ = 0;  ///< calls under way, or handed to a queued request to make
};

}  // namespace skiprock::registry
