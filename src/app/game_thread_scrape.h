#pragma once
// Hands a scrape from the metrics thread to the thread that owns the world, which alone may read
// it. The asker waits for the next frame to answer; the frame loop pays one atomic load per frame
// while nobody asks.
//
//   metrics thread:  std::optional<std::string> text = scrape.Ask(std::chrono::seconds(1));
//   frame loop:      scrape.Serve([&] { return CollectText(); });
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace skiprock::app {

class GameThreadScrape {
 public:
  /// The text of the next frame that serves; nothing when none did within `wait` (a stalled loop).
  std::optional<std::string> Ask(std::chrono::milliseconds wait);

  template <class Collect>
  void Serve(Collect&& collect) {
    if (!asked_.load(std::memory_order_relaxed)) return;
    asked_.store(false, std::memory_order_relaxed);
    std::string text = collect();
    std::lock_guard lock(mutex_);
    answer_ = std::move(text);
    answered_ = wanted_;
    ready_.notify_all();
  }

 private:
  std::atomic<bool> asked_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  uint64_t wanted_ = 0;
  uint64_t answered_ = 0;
  std::string answer_;
};

}  // namespace skiprock::app
