#pragma once
// The analytics service's client, as the game uses it: started once, its own logging switched off,
// nothing else. The default client sends nothing at all.
#include <optional>
#include <string>

namespace skiprock::analytics {

class AnalyticsClient {
 public:
  virtual ~AnalyticsClient() = default;
  /// `gameVersion` absent: the client's own default applies.
  virtual void Start(const std::string& appId, const std::string& channel,
                     const std::optional<std::string>& gameVersion) = 0;
  virtual void EnableLogging(bool enabled) = 0;
};

/// A client that talks to no service: the game sends no events, no identity and no device
/// properties, so there is nothing it could usefully send. It remembers what it was told.
class SilentAnalyticsClient final : public AnalyticsClient {
 public:
  void Start(const std::string& appId, const std::string& channel,
             const std::optional<std::string>& gameVersion) override;
  void EnableLogging(bool enabled) override { logging_ = enabled; }

  int starts() const { return starts_; }
  const std::string& appId() const { return appId_; }
  const std::string& channel() const { return channel_; }
  const std::optional<std::string>& gameVersion() const { return gameVersion_; }
  bool logging() const { return logging_; }

 private:
  int starts_ = 0;
  std::string appId_;
  std::string channel_;
  std::optional<std::string> gameVersion_;
  bool logging_ = true;
};

}  // namespace skiprock::analytics
