#include "registry/offer_batcher.h"

#include <algorithm>
#include <string>

namespace skiprock::registry {

struct OfferBatcher::Request {
  enum class State {
    Queued,   ///< waiting for a call to be made for it
    Leading,  ///< handed the next call to make
    InCall,   ///< a call made by another request includes it
    Done,     ///< that call ended: `offer` or `failure` holds its answer
  };
  State state = State::Queued;
  std::condition_variable woken;
  std::optional<ServerEntry> offer;
  std::optional<std::string> failure;  ///< the reason the call failed
};

OfferBatcher::OfferBatcher(MakeOffers makeOffers, Options options)
    : makeOffers_(std::move(makeOffers)), options_(options) {}

std::optional<ServerEntry> OfferBatcher::Take() {
  auto request = std::make_shared<Request>();
  std::unique_lock lock(mutex_);
  if (inFlight_ < std::max<size_t>(options_.maxCallsInFlight, 1)) {
    ++inFlight_;
    return MakeCall(TakeQueued(request), lock);
  }
  queue_.push_back(request);
  const Clock::time_point deadline = Clock::now() + options_.queueLimit;
  while (request->state == Request::State::Queued || request->state == Request::State::InCall) {
    if (request->woken.wait_until(lock, deadline) == std::cv_status::timeout) break;
  }
  switch (request->state) {
    case Request::State::Leading:
      if (Clock::now() < deadline) return MakeCall(TakeQueued(request), lock);
      if (std::shared_ptr<Request> next = PassOn()) {
        // Too late to make a call: the next in line makes it.
        lock.unlock();
        next->woken.notify_one();
      }
      break;
    case Request::State::Done:
      if (request->failure) throw StoreUnavailable(*request->failure);
      return request->offer;
    case Request::State::Queued: queue_.erase(std::find(queue_.begin(), queue_.end(), request)); break;
    case Request::State::InCall:
      // The call goes on without it; the seat it may hold is free again when the hold ends.
      break;
  }
  throw StoreUnavailable("timed out");
}

size_t OfferBatcher::Queued() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

OfferBatcher::Batch OfferBatcher::TakeQueued(std::shared_ptr<Request> leader) {
  Batch batch{std::move(leader)};
  while (batch.size() < std::max<size_t>(options_.maxOffersPerCall, 1) && !queue_.empty()) {
    queue_.front()->state = Request::State::InCall;
    batch.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  return batch;
}

std::shared_ptr<OfferBatcher::Request> OfferBatcher::PassOn() {
  if (queue_.empty()) {
    --inFlight_;
    return nullptr;
  }
  std::shared_ptr<Request> next = std::move(queue_.front());
  queue_.pop_front();
  next->state = Request::State::Leading;
  return next;
}

std::optional<ServerEntry> OfferBatcher::MakeCall(Batch batch, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  Offers offers;
  std::optional<std::string> failure;
  std::exception_ptr leaderError;
  try {
    offers = makeOffers_(batch.size());
    if (offers.size() != batch.size()) throw StoreUnavailable("bad reply");
  } catch (const StoreUnavailable& error) {
    failure = error.what();
    leaderError = std::current_exception();
  } catch (...) {
    failure = "internal error";
    leaderError = std::current_exception();
  }
  lock.lock();
  for (size_t i = 1; i < batch.size(); ++i) {
    if (failure) {
      batch[i]->failure = failure;
    } else {
      batch[i]->offer = std::move(offers[i]);
    }
    batch[i]->state = Request::State::Done;
  }
  std::shared_ptr<Request> next = PassOn();
  lock.unlock();
  // Each request keeps its own condition, so only the ones answered wake; a request that gave up
  // is kept alive by `batch` until here.
  for (size_t i = 1; i < batch.size(); ++i) batch[i]->woken.notify_one();
  if (next) next->woken.notify_one();
  if (leaderError) std::rethrow_exception(leaderError);
  return offers[0];
}

}  // namespace skiprock::registry
