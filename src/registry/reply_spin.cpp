#include "registry/reply_spin.h"

namespace skiprock::registry {

std::chrono::nanoseconds ReplySpin::Budget() const {
  if (typicalNs_.load(std::memory_order_relaxed) > limit_.count()) return std::chrono::nanoseconds(0);
  return limit_;
}

void ReplySpin::Note(std::chrono::nanoseconds replyTime) {
  // An average over the last eight or so replies; callers racing on it lose an update now and then,
  // which only delays the average a little.
  const int64_t typical = typicalNs_.load(std::memory_order_relaxed);
  typicalNs_.store(typical + (replyTime.count() - typical) / 8, std::memory_order_relaxed);
}

}  // namespace skiprock::registry
