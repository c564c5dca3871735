#pragma once
// One blocking connection to Redis (hiredis), with a deadline on connecting and on every reply.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "registry/redis_url.h"
#include "registry/reply_spin.h"
#include "registry/server_store.h"

struct redisContext;
struct redisReply;

namespace skiprock::registry {

/// Redis could not be reached or did not answer. what() is the short reason for peers; detail()
/// adds what the operator needs (the system's error text); neither holds a secret.
class RedisFailure : public StoreUnavailable {
 public:
  RedisFailure(const std::string& reason, std::string detail) : StoreUnavailable(reason), detail_(std::move(detail)) {}
  const std::string& detail() const { return detail_; }

 private:
  std::string detail_;
};

/// A reply; error replies are replies too (see IsError), only I/O failures throw.
class RedisReply {
 public:
  explicit RedisReply(redisReply* reply);

  bool IsError() const;
  bool IsNil() const;
  bool IsArray() const;
  /// Status, error and string replies.
  std::string Text() const;
  long long Integer() const;
  size_t Size() const;
  /// Element `i` of an array reply, as text (empty for nil).
  std::string ElementText(size_t i) const;
  /// Element `i` of an array reply (i < Size()), sharing this reply's memory.
  RedisReply Element(size_t i) const;

 private:
  explicit RedisReply(std::shared_ptr<redisReply> reply) : reply_(std::move(reply)) {}

  std::shared_ptr<redisReply> reply_;
};

class RedisConnection {
 public:
  /// Connects, authenticates and selects the database, each within `timeout`. Throws RedisFailure.
  /// With `spin`, a caller polls for each reply for a while before it sleeps on the socket.
  RedisConnection(const RedisEndpoint& endpoint, std::chrono::milliseconds timeout, ReplySpin* spin = nullptr);
  ~RedisConnection();
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;

  /// Sends one command and waits for its reply. Throws RedisFailure when the connection fails or the
  /// reply is late; the connection is then Broken() and must be discarded.
  RedisReply Command(const std::vector<std::string>& args);
  bool Broken() const;

 private:
  void Send(const std::vector<std::string>& args);
  /// The reply if it comes within `budget` while polling, else nullptr.
  void* PollForReply(std::chrono::nanoseconds budget);
  void* AwaitReply(std::chrono::nanoseconds pollBudget);

  redisContext* context_ = nullptr;
  ReplySpin* spin_ = nullptr;
};

}  // namespace skiprock::registry
