#include "registry/redis_connection_pool.h"

#include <algorithm>

namespace skiprock::registry {

namespace {

/// A request answered without reaching Redis (waiting to reconnect, or every connection busy): it
/// tells nothing new about Redis, so it neither warns nor moves the backoff.
class NotAttempted : public RedisFailure {
 public:
  using RedisFailure::RedisFailure;
};

}  // namespace

RedisConnectionPool::RedisConnectionPool(Options options, engine::Logger& log)
    : options_(std::move(options)), log_(log), spin_(options_.replySpin) {}

std::unique_ptr<RedisConnection> RedisConnectionPool::Acquire(bool& reused) {
  std::unique_lock lock(mutex_);
  const Clock::time_point deadline = Clock::now() + options_.timeout;
  for (;;) {
    if (!idle_.empty()) {
      std::unique_ptr<RedisConnection> connection = std::move(idle_.back());
      idle_.pop_back();
      reused = true;
      return connection;
    }
    if (open_ < options_.maxConnections) {
      // While Redis is down, one request at a time tries to reach it; the others are answered at once.
      if (down_ && (probing_ || Clock::now() < retryAt_)) {
        throw NotAttempted(lastReason_, "waiting before the next attempt");
      }
      const bool probe = down_;
      probing_ = probe;
      ++open_;
      lock.unlock();
      try {
        reused = false;
        auto connection = std::make_unique<RedisConnection>(options_.endpoint, options_.timeout, &spin_);
        if (probe) EndProbe();
        return connection;
      } catch (...) {
        lock.lock();
        probing_ = false;
        --open_;
        returned_.notify_one();
        throw;
      }
    }
    if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_ >= options_.maxConnections) {
      throw NotAttempted("busy", "every connection stayed busy for the timeout");
    }
  }
}

void RedisConnectionPool::EndProbe() {
  std::lock_guard lock(mutex_);
  probing_ = false;
}

void RedisConnectionPool::Release(std::unique_ptr<RedisConnection> connection) {
  std::lock_guard lock(mutex_);
  if (connection && !connection->Broken()) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
  returned_.notify_one();
}

RedisReply RedisConnectionPool::Run(const std::function<RedisReply(RedisConnection&)>& use) {
  // A connection that sat idle may have been closed by a Redis that restarted meanwhile: that one
  // failure is not an outage, so the request is tried once more on a fresh connection.
  for (int attempt = 0;; ++attempt) {
    bool reused = false;
    std::unique_ptr<RedisConnection> connection;
    try {
      connection = Acquire(reused);
      RedisReply reply = use(*connection);
      Release(std::move(connection));
      NoteSuccess();
      return reply;
    } catch (const NotAttempted&) {
      throw;
    } catch (const RedisFailure& failure) {
      const bool lost = connection && connection->Broken();
      if (connection) Release(std::move(connection));
      if (lost && reused && attempt == 0 && failure.what() == std::string("connection lost")) continue;
      NoteFailure(failure);
      throw;
    }
  }
}

void RedisConnectionPool::NoteFailure(const RedisFailure& failure) {
  std::chrono::milliseconds backoff;
  {
    std::lock_guard lock(mutex_);
    // The other idle connections went to the same Redis; they are not trusted any more either.
    open_ -= idle_.size();
    idle_.clear();
    if (!down_ || Clock::now() >= retryAt_) {
      backoff_ = down_ ? std::min(backoff_ * 2, options_.maxBackoff) : options_.firstBackoff;
      retryAt_ = Clock::now() + backoff_;
    }
    down_ = true;
    lastReason_ = failure.what();
    backoff = backoff_;
  }
  uint64_t suppressed = 0;
  if (warnings_.Allow(Clock::now(), suppressed)) {
    log_.Warn("store {} unavailable: {} ({}); next attempt in {} ms ({} more failures since the last warning)",
              options_.endpoint.Describe(), failure.what(), failure.detail(), backoff.count(), suppressed);
  }
}

void RedisConnectionPool::NoteSuccess() {
  {
    std::lock_guard lock(mutex_);
    if (!down_) return;
    down_ = false;
  }
  log_.Info("store {} reachable again", options_.endpoint.Describe());
}

}  // namespace skiprock::registry
