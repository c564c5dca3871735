#include "registry/reply_spin.h"

namespace skiprock::registry {

ReplySpin::Wait::Wait(ReplySpin* spin) : spin_(spin), sent_(std::chrono::steady_clock::now()) {
  if (spin_) spin_->waiting_.fetch_add(1, std::memory_order_relaxed);
}

ReplySpin::Wait::~Wait() {
  if (spin_) spin_->waiting_.fetch_sub(1, std::memory_order_relaxed);
}

std::chrono::nanoseconds ReplySpin::Wait::Budget() const {
  if (!spin_ || spin_->waiting_.load(std::memory_order_relaxed) < 2) return std::chrono::nanoseconds(0);
  if (spin_->typicalNs_.load(std::memory_order_relaxed) > spin_->limit_.count()) return std::chrono::nanoseconds(0);
  return spin_->limit_;
}

void ReplySpin::Wait::Replied() {
  if (spin_) spin_->Note(std::chrono::steady_clock::now() - sent_);
}

void ReplySpin::Note(std::chrono::nanoseconds replyTime) {
  // An average over the last eight or so replies; callers racing on it lose an update now and then,
  // which only delays the average a little.
  const int64_t typical = typicalNs_.load(std::memory_order_relaxed);
  typicalNs_.store(typical + (replyTime.count() - typical) / 8, std::memory_order_relaxed);
}

}  // namespace skiprock::registry
