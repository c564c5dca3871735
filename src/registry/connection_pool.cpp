#include "registry/connection_pool.h"

#include <system_error>

namespace skiprock::registry {

ConnectionPool::ConnectionPool(size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

ConnectionPool::~ConnectionPool() { shutdown(); }

void ConnectionPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    // Every idle thread takes one queued job; start a thread for each job beyond them.
    if (jobs_.size() > idle_ && threads_.size() < maxThreads_) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No thread to be had now: the connection waits for a free one.
      }
    }
    UpdateCrowded();
  }
  wake_.notify_one();
}

void ConnectionPool::UpdateCrowded() {
  crowded_.store(threads_.size() >= maxThreads_ && jobs_.size() > idle_, std::memory_order_relaxed);
}

void ConnectionPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ConnectionPool::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      UpdateCrowded();
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // Queued connections are still served during shutdown, so that none is left unclosed.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      UpdateCrowded();
    }
    job();
  }
}

}  // namespace skiprock::registry
