/*
 * Keeps one token bucket per kind: Admit refills it from the time passed and takes a token, and
 * WriteAdmitted first reports what was held back.
 */
#include "platform/netcode/rate_limited_log.h"

#include <algorithm>

#include "platform/engine/world.h"

namespace skiprock::net {

void RateLimitedLog::Write(Kind kind, engine::LogLevel level, float now, const std::string& text) {
  if (Admit(kind, now)) WriteAdmitted(kind, level, text);
}

bool RateLimitedLog::Admit(Kind kind, float now) {
  const auto k = static_cast<size_t>(kind);
  // A clock that steps back adds nothing.
  const float elapsed = std::max(0.0f, now - lastRefill_[k]);
  lastRefill_[k] = std::max(lastRefill_[k], now);
  // From 0 tokens at 1 per second, 2.5 seconds give 2.5: two lines pass, 0.5 stays.
  tokens_[k] = std::min(policy_.burst, tokens_[k] + elapsed * policy_.perSecond);
  if (tokens_[k] < 1.0f) {
    ++held_[k];
    ++suppressedTotal_;
    return false;
  }
  tokens_[k] -= 1.0f;
  return true;
}

void RateLimitedLog::WriteAdmitted(Kind kind, engine::LogLevel level, const std::string& text) {
  const auto k = static_cast<size_t>(kind);
  engine::Logger& log = engine::Log::Current();
  if (held_[k] > 0) {
    log.Warn("netcode: {} similar lines were held back", held_[k]);
    held_[k] = 0;
  }
  log.Write(level, text);
}

}  // namespace skiprock::net
