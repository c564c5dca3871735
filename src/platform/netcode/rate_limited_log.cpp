/*
 * Lets log lines through kind by kind: Write passes a line to WriteAdmitted only when Admit allows
 * it.
 */
#include "platform/netcode/rate_limited_log.h"

namespace skiprock::net {

void RateLimitedLog::Write(Kind kind, engine::LogLevel level, float now, const std::string& text) {
  if (Admit(kind, now)) WriteAdmitted(kind, level, text);
}

bool RateLimitedLog::Admit(Kind kind, float now) {
  PerKind& k = kinds_[static_cast<size_t>(kind)];
  if (k.throttle.Allow(now, k.held)) return true;
  ++suppressedTotal_;
  return false;
}

void RateLimitedLog::WriteAdmitted(Kind kind, engine::LogLevel level, const std::string& text) {
  PerKind& k = kinds_[static_cast<size_t>(kind)];
  engine::Logger& log = engine::Log::Current();
  if (k.held > 0) {
    log.Warn("netcode: {} similar lines were held back", k.held);
    // Cleared so that each held-back line is mentioned once, while suppressedTotal_ keeps the sum
    // over every kind.
    k.held = 0;
  }
  log.Write(level, text);
}

}  // namespace skiprock::net
