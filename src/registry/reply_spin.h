#pragma once
// How long a caller waits for a Redis reply awake, polling the socket, before it sleeps on it.
//
// A Redis on the same host or rack answers within tens of microseconds. A caller asleep on the
// socket costs Redis a cross-CPU wake-up with every reply it writes, and the caller a trip through
// the scheduler; in the registry bench that was a quarter of Redis's CPU and most of the latency of
// a request. The poll yields the CPU on every turn, so other runnable threads are not held up.
// When replies take longer than the limit (a Redis far away), callers sleep from the start; the
// typical reply time is measured either way, so polling resumes once Redis is near again.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace skiprock::registry {

class ReplySpin {
 public:
  /// `limit` 0 never polls.
  explicit ReplySpin(std::chrono::microseconds limit) : limit_(limit) {}

  /// How long the next caller polls before it sleeps (0: not at all).
  std::chrono::nanoseconds Budget() const;
  /// How long a reply took, from the command's send to its reply.
  void Note(std::chrono::nanoseconds replyTime);

 private:
  const std::chrono::nanoseconds limit_;
  /// Moving average of the reply times; starts at 0, so the first calls poll.
  std::atomic<int64_t> typicalNs_{0};
};

}  // namespace skiprock::registry
