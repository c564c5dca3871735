#pragma once
// How long a caller waits for a Redis reply awake, polling the socket, before it sleeps on it.
//
// A Redis on the same host or rack answers within tens of microseconds. A caller asleep on the
// socket costs Redis a cross-CPU wake-up with every reply it writes: in the registry bench with four
// callers that was a quarter of Redis's CPU, and every caller queued behind that reply waited for it.
// So a caller polls while other calls are waiting too; a lone caller sleeps, which costs no one else
// anything and lets the scheduler run Redis on the caller's CPU. The poll yields the CPU on every
// turn, so other runnable threads are not held up. When replies take longer than the limit (a Redis
// far away), callers sleep from the start; the typical reply time is measured either way, so polling
// resumes once Redis is near again.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace skiprock::registry {

class ReplySpin {
 public:
  /// `limit` 0 never polls.
  explicit ReplySpin(std::chrono::microseconds limit) : limit_(limit) {}

  /// One call from its send to its reply.
  class Wait {
   public:
    /// `spin` null: never polls.
    explicit Wait(ReplySpin* spin);
    ~Wait();
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;

    /// How long this call polls before it sleeps (0: not at all).
    std::chrono::nanoseconds Budget() const;
    /// The reply came: its time counts towards the typical one.
    void Replied();

   private:
    ReplySpin* spin_;
    std::chrono::steady_clock::time_point sent_;
  };

 private:
  void Note(std::chrono::nanoseconds replyTime);

  const std::chrono::nanoseconds limit_;
  std::atomic<int> waiting_{0};
  /// Moving average of the reply times; starts at 0, so the first calls poll.
  std::atomic<int64_t> typicalNs_{0};
};

}  // namespace skiprock::registry
