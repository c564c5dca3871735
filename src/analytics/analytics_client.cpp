/*
 * Keeps the arguments of the latest start and counts the calls, so callers can read both back.
 */
#include "analytics/analytics_client.h"

namespace skiprock::analytics {

void SilentAnalyticsClient::Start(const std::string& appId, const std::string& channel,
                                  const std::optional<std::string>& gameVersion) {
  ++starts_;
  appId_ = appId;
  channel_ = channel;
  gameVersion_ = gameVersion;
}

}  // namespace skiprock::analytics
