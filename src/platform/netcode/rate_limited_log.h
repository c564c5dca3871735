#pragma once
// Warnings about what peers send are rate-limited, so that garbage cannot flood the log: each kind
// of line has its own engine::LogThrottle (a burst, then a steady rate of game time); the lines held
// back are counted and mentioned by the next one that passes.
#include <array>
#include <cstdint>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/log_throttle.h"

namespace skiprock::net {

class RateLimitedLog {
 public:
  enum class Kind : uint8_t { Dropped, Ownership, RpcException, Count };

  explicit RateLimitedLog(engine::LogThrottle::Policy policy = {20.0f, 1.0f}) {
    for (auto& [throttle, held] : kinds_) throttle = engine::LogThrottle(policy);
  }

  /// Writes the line unless its kind is over its rate.
  void Write(Kind kind, engine::LogLevel level, float now, const std::string& text);
  /// Whether a line of this kind may pass now (counted as held back when not): a caller can ask
  /// before it spends anything on formatting the line.
  bool Admit(Kind kind, float now);
  /// Writes a line that Admit let pass.
  void WriteAdmitted(Kind kind, engine::LogLevel level, const std::string& text);

  uint64_t suppressed() const { return suppressedTotal_; }

 private:
  struct PerKind {
    engine::LogThrottle throttle{1.0f};
    /// Held back before the line Admit let pass last, for that line to mention.
    uint64_t held = 0;
  };
  std::array<PerKind, static_cast<size_t>(Kind::Count)> kinds_;
  uint64_t suppressedTotal_ = 0;
};

}  // namespace skiprock::net
