#pragma once
// Starts the analytics client when the scene starts: with the deployment's app id (Config) and
// distribution channel, no game version, then the client's own logging off. Once per process:
// a second world (a host's, a test's) finds it started.
#include <atomic>
#include <string>

#include "platform/engine/component.h"

namespace skiprock::analytics {

class AnalyticsClient;

/// Remembers whether the client was started; one lives for the process (Process()).
class AnalyticsStartup {
 public:
  /// Starts `client` if this startup has not started one yet; true when it started it now.
  bool StartOnce(AnalyticsClient& client, const std::string& appId, const std::string& channel);
  bool started() const { return started_.load(); }
  static AnalyticsStartup& Process();

 private:
  std::atomic<bool> started_{false};
};

class Analytics : public engine::Component {
 public:
  /// Scene-supplied: the store through which the game is distributed (settings' analytics.channel).
  std::string channel;
  /// Scene-supplied; null uses the process's silent client.
  AnalyticsClient* client = nullptr;
  /// Scene-supplied; null uses AnalyticsStartup::Process().
  AnalyticsStartup* startup = nullptr;

  void Start() override;

  /// The client that sends nothing, shared by the process.
  static AnalyticsClient& DefaultClient();
};

}  // namespace skiprock::analytics
