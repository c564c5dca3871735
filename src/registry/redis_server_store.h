#pragma once
// The server table in Redis, shared by every registry instance that points at the same Redis: a
// server registered through one instance is offered by all, and a restarted instance forgets
// nothing. Liveness, holds and the choice of offer are decided by the scripts of redis_scripts.h on
// Redis's clock. Every operation throws StoreUnavailable when Redis cannot answer in time.
#include <chrono>
#include <memory>
#include <string>

#include "platform/engine/log.h"
#include "registry/offer_batcher.h"
#include "registry/redis_connection_pool.h"
#include "registry/redis_scripts.h"
#include "registry/server_store.h"

namespace skiprock::registry {

struct RedisStoreOptions {
  RedisEndpoint endpoint;
  /// For connecting and for each reply; a request waits at most about twice this on Redis.
  std::chrono::milliseconds timeout{1000};
  size_t maxConnections = 32;
  size_t maxServers = 256;
  /// Several deployments may share one Redis database under different prefixes.
  std::string keyPrefix = "skiprock:registry:";
  std::chrono::milliseconds silenceLimit = kServerSilenceLimit;  ///< shorter in tests only
  std::chrono::milliseconds seatHold = kSeatHold;
};

class RedisServerStore final : public ServerStore {
 public:
  RedisServerStore(RedisStoreOptions options, engine::Logger& log);

  PutResult Put(const ServerEntry& entry) override;
  std::optional<ServerEntry> TakeOffer() override;
  std::vector<ServerEntry> Live() override;
  std::vector<ServerEntry> DropSilent() override;

  /// Reaches Redis once (PING); throws StoreUnavailable when it cannot.
  void Check();
  /// Offer requests queued behind the calls in flight.
  size_t QueuedOffers() { return offers_.Queued(); }
  const RedisStoreOptions& Options() const { return options_; }

 private:
  /// EVALSHA, and EVAL when Redis does not know the script (it restarted, or its cache was flushed).
  RedisReply RunScript(const RedisScript& script, const std::vector<std::string>& extraArguments);
  /// `count` offers in one script run.
  OfferBatcher::Offers MakeOffers(size_t count);

  const RedisStoreOptions options_;
  const std::vector<std::string> commonArguments_;
  RedisConnectionPool pool_;
  /// Offers made by concurrent requests share one round trip and one script run.
  OfferBatcher offers_;
};

}  // namespace skiprock::registry
