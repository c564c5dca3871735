#pragma once
// Warnings about what peers send are rate-limited, so that garbage cannot flood the log: each kind
// of line may burst a few times, then passes at a steady rate; the lines held back are counted and
// mentioned by the next one that passes. Time is the world's game time.
#include <array>
#include <cstdint>
#include <string>

#include "platform/engine/log.h"

namespace skiprock::net {

class RateLimitedLog {
 public:
  enum class Kind : uint8_t { Dropped, Ownership, RpcException, Count };

  struct Policy {
    float burst = 20.0f;     ///< lines that may pass at once
    float perSecond = 1.0f;  ///< lines that pass per second after a burst
  };

  RateLimitedLog() { tokens_.fill(policy_.burst); }
  explicit RateLimitedLog(Policy policy) : policy_(policy) { tokens_.fill(policy.burst); }

  /// Writes the line unless its kind is over its rate.
  void Write(Kind kind, engine::LogLevel level, float now, const std::string& text);
  /// Whether a line of this kind may pass now (counted as held back when not): a caller can ask
  /// before it spends anything on formatting the line.
  bool Admit(Kind kind, float now);
  /// Writes a line that Admit let pass.
  void WriteAdmitted(Kind kind, engine::LogLevel level, const std::string& text);

  uint64_t suppressed() const { return suppressedTotal_; }

 private:
  Policy policy_;
  std::array<float, static_cast<size_t>(Kind::Count)> tokens_{};
  std::array<float, static_cast<size_t>(Kind::Count)> lastRefill_{};
  std::array<uint64_t, static_cast<size_t>(Kind::Count)> held_{};
  uint64_t suppressedTotal_ = 0;
};

}  // namespace skiprock::net
