/*
 * Picks a startup guard and a client, preferring the scene's pointers over the process-wide ones,
 * and starts the client at most once per guard.
 */
#include "analytics/analytics.h"

#include <mutex>
#include <optional>

#include "analytics/analytics_client.h"
#include "game/rules/config.h"

namespace skiprock::analytics {

bool AnalyticsStartup::StartOnce(AnalyticsClient& client, const std::string& appId, const std::string& channel) {
  // The exchange sets the flag and returns its old value atomically, so of several racing callers
  // just one continues.
  if (started_.exchange(true)) return false;
  client.Start(appId, channel, std::nullopt);
  client.EnableLogging(false);
  return true;
}

AnalyticsStartup& AnalyticsStartup::Process() {
  static AnalyticsStartup startup;
  return startup;
}

AnalyticsClient& Analytics::DefaultClient() {
  static SilentAnalyticsClient silent;
  return silent;
}

void Analytics::Start() {
  AnalyticsStartup& once = startup ? *startup : AnalyticsStartup::Process();
  once.StartOnce(client ? *client : DefaultClient(), game::Config::Get().AnalyticsAppId, channel);
}

}  // namespace skiprock::analytics
