/*
 * Checks client options and settles each request at most once: whichever of Complete and Cancel
 * locks the mutex first moves the state out of Running, and the later call changes nothing.
 */
#include "platform/http/http_client.h"

namespace skiprock::http {

std::optional<std::string> HttpClientOptions::Validate() const {
  if (connectTimeout.count() <= 0) return "connect timeout must be positive";
  if (totalTimeout.count() <= 0) return "total timeout must be positive";
  if (maxBodyBytes == 0) return "maximum body size must be positive";
  for (char c : bearerToken) {
    // A line break would let the token end the header and start another one.
    if (c == '\r' || c == '\n' || c == '\0') return "bearer token holds a control character";
  }
  return std::nullopt;
}

void HttpRequest::Cancel() { Finish(State::Cancelled); }

void HttpRequest::Complete(HttpResult result) {
  std::lock_guard lock(mutex_);
  if (state_.load(std::memory_order_relaxed) != State::Running) return;
  // Written before the release store, so a thread that sees Completed in Done() also sees the
  // whole result.
  result_ = std::move(result);
  state_.store(State::Completed, std::memory_order_release);
  finished_.notify_all();
}

void HttpRequest::Finish(State final) {
  std::lock_guard lock(mutex_);
  if (state_.load(std::memory_order_relaxed) != State::Running) return;
  state_.store(final, std::memory_order_release);
  finished_.notify_all();
}

void HttpRequest::Wait() const {
  std::unique_lock lock(mutex_);
  // The predicate lets a request that settled before this call return at once, its notification
  // being past.
  finished_.wait(lock, [this] { return state_.load(std::memory_order_relaxed) != State::Running; });
}

}  // namespace skiprock::http
