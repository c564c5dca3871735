#pragma once
// Connections to one Redis shared by the registry's request threads. When Redis fails, the pool
// answers at once with a RedisFailure instead of trying again on every request: it waits a backoff
// (doubling up to a few seconds) before the next connection attempt, lets one request at a time
// make that attempt, and warns at most every 10 s.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/engine/log.h"
#include "registry/redis_connection.h"
#include "registry/warning_throttle.h"

namespace skiprock::registry {

class RedisConnectionPool {
 public:
  struct Options {
    RedisEndpoint endpoint;
    /// For connecting and for each reply.
    std::chrono::milliseconds timeout{1000};
    size_t maxConnections = 32;
    std::chrono::milliseconds firstBackoff{100};
    std::chrono::milliseconds maxBackoff{5000};
    /// How long a caller polls for a reply before it sleeps on the socket (see ReplySpin).
    std::chrono::microseconds replySpin{250};
  };

  RedisConnectionPool(Options options, engine::Logger& log);

  /// Runs `use` on a connection of the pool. Throws RedisFailure (a StoreUnavailable) when Redis
  /// cannot be reached, answers too late, or every connection stays busy for the timeout.
  RedisReply Run(const std::function<RedisReply(RedisConnection&)>& use);

 private:
  /// An idle connection, else a new one (none while backing off), else waits for one to come back.
  std::unique_ptr<RedisConnection> Acquire(bool& reused);
  void Release(std::unique_ptr<RedisConnection> connection);
  void EndProbe();
  void NoteFailure(const RedisFailure& failure);
  void NoteSuccess();

  const Options options_;
  engine::Logger& log_;
  ReplySpin spin_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<RedisConnection>> idle_;
  size_t open_ = 0;  ///< idle and in use
  bool down_ = false;
  bool probing_ = false;    ///< a connection attempt to a Redis that was down is under way
  std::string lastReason_;  ///< what the requests are told while the pool waits to reconnect
  Clock::time_point retryAt_{};
  std::chrono::milliseconds backoff_{0};
  WarningThrottle warnings_{std::chrono::seconds(10)};
};

}  // namespace skiprock::registry
