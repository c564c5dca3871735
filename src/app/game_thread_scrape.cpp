/*
 * Takes a numbered request and sleeps until the frame loop has answered that number or a later
 * one.
 */
#include "app/game_thread_scrape.h"

namespace skiprock::app {

std::optional<std::string> GameThreadScrape::Ask(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  const uint64_t mine = ++wanted_;
  asked_.store(true, std::memory_order_relaxed);
  if (!ready_.wait_for(lock, wait, [&] { return answered_ >= mine; })) return std::nullopt;
  return answer_;
}

}  // namespace skiprock::app
