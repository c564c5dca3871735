#pragma once
// cpp-httplib serves each connection on one pool thread for as long as the connection is kept alive.
// Game clients and servers keep their connection open between requests 5 s apart, so a fixed pool of
// a few threads would be held by the first few peers and everyone after them would wait. This pool
// starts a thread whenever a connection would otherwise wait, up to a bound.
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace skiprock::registry {

class ConnectionPool final : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(size_t maxThreads);
  ~ConnectionPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  /// Every thread is busy and the bound reached, yet connections wait: a connection that only
  /// idles or dawdles should give its thread up.
  bool Crowded() const { return crowded_.load(std::memory_order_relaxed); }

 private:
  void UpdateCrowded();  // with mutex_ held

  void Work();

  const size_t maxThreads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::atomic<bool> crowded_{false};
};

}  // namespace skiprock::registry
