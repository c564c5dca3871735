#include "registry/redis_server_store.h"

#include <charconv>

#include "registry/server_selection.h"

namespace skiprock::registry {

namespace {

// Neither throws nor depends on the locale. Text that does not start with a number, is empty or
// overflows gives 0; leading zeros are fine, so "07777" gives 7777.
int32_t ToInt(const std::string& text) {
  int32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

/// The fields of one server in a reply: address, port, playerCount, gameTimer, ws, botCount.
constexpr size_t kEntryFields = 6;

ServerEntry EntryAt(const RedisReply& reply, size_t first) {
  return ServerEntry{reply.ElementText(first),
                     ToInt(reply.ElementText(first + 1)),
                     ToInt(reply.ElementText(first + 2)),
                     ToInt(reply.ElementText(first + 3)),
                     reply.ElementText(first + 4),
                     ToInt(reply.ElementText(first + 5))};
}

/// The inverse of OfferOrderKey: "ADDRESS PPPPP".
ServerEntry EntryOfId(const std::string& id) {
  // The last space is the separator, so "ADDRESS 07777" splits into the address and port 7777. An
  // id holds no player count or timer, hence the zeros.
  const size_t space = id.rfind(' ');
  if (space == std::string::npos) return ServerEntry{id, 0, 0, 0};
  return ServerEntry{id.substr(0, space), ToInt(id.substr(space + 1)), 0, 0};
}

// Where this is thrown matters: inside pool_.Run() it counts as a failure of Redis and starts the
// backoff, while after Run() has returned the pool has already noted a success.
[[noreturn]] void ThrowBadReply(const RedisReply& reply) {
  if (reply.IsError()) throw RedisFailure("error reply", reply.Text());
  throw RedisFailure("bad reply", "unexpected reply type");
}

}  // namespace

RedisServerStore::RedisServerStore(RedisStoreOptions options, engine::Logger& log)
    : options_(std::move(options)),
      commonArguments_(
          CommonScriptArguments({options_.keyPrefix, options_.silenceLimit.count(), options_.seatHold.count()})),
      pool_(RedisConnectionPool::Options{options_.endpoint, options_.timeout, options_.maxConnections}, log),
      // A lone request waits at most about twice the timeout (connecting, then the reply); a queued
      // one no longer.
      offers_([this](size_t count) { return MakeOffers(count); },
              OfferBatcher::Options{.queueLimit = 2 * options_.timeout}) {}

RedisReply RedisServerStore::RunScript(const RedisScript& script, const std::vector<std::string>& extraArguments) {
  std::vector<std::string> command = {"EVALSHA", script.sha1};
  command.insert(command.end(), commonArguments_.begin(), commonArguments_.end());
  command.insert(command.end(), extraArguments.begin(), extraArguments.end());
  // The pool may call this a second time on a fresh connection, so the lambda leaves `command`
  // unchanged and edits a copy for EVAL.
  return pool_.Run([&](RedisConnection& connection) {
    RedisReply reply = connection.Command(command);
    // Redis forgets its cached scripts when it restarts. NOSCRIPT means that nothing ran, so
    // sending the full source does not apply the script twice, and it caches the script for later
    // calls.
    if (reply.IsError() && reply.Text().starts_with("NOSCRIPT")) {
      std::vector<std::string> eval = command;
      eval[0] = "EVAL";
      eval[1] = script.source;
      reply = connection.Command(eval);
    }
    // Inside the pool, so that an error reply (a read-only replica after a failover, out of memory)
    // is warned about like an outage.
    if (reply.IsError()) ThrowBadReply(reply);
    return reply;
  });
}

ServerStore::PutResult RedisServerStore::Put(const ServerEntry& entry) {
  const RedisReply reply =
      RunScript(HeartbeatScript(), {OfferOrderKey(entry.address, entry.port), entry.address, std::to_string(entry.port),
                                    std::to_string(entry.playerCount), std::to_string(entry.gameTimer),
                                    std::to_string(options_.maxServers), entry.ws, std::to_string(entry.botCount)});
  const std::string result = reply.Text();
  if (result == "added") return PutResult::Added;
  if (result == "updated") return PutResult::Updated;
  if (result == "full") return PutResult::Full;
  ThrowBadReply(reply);
}

std::optional<ServerEntry> RedisServerStore::TakeOffer() { return offers_.Take(); }

OfferBatcher::Offers RedisServerStore::MakeOffers(size_t count) {
  const RedisReply reply = RunScript(OfferScript(), {std::to_string(count)});
  if (!reply.IsArray() || reply.Size() != count) ThrowBadReply(reply);
  OfferBatcher::Offers offers;
  for (size_t i = 0; i < count; ++i) {
    const RedisReply offer = reply.Element(i);
    if (offer.IsNil()) {
      offers.emplace_back();
    } else if (offer.IsArray() && offer.Size() == kEntryFields) {
      offers.push_back(EntryAt(offer, 0));
    } else {
      ThrowBadReply(offer);
    }
  }
  return offers;
}

std::vector<ServerEntry> RedisServerStore::Live() {
  const RedisReply reply = RunScript(ListScript(), {});
  if (!reply.IsArray() || reply.Size() % kEntryFields != 0) ThrowBadReply(reply);
  std::vector<ServerEntry> live;
  for (size_t i = 0; i < reply.Size(); i += kEntryFields) live.push_back(EntryAt(reply, i));
  return live;
}

// The entries come from the ids alone, so only address and port are meaningful.
std::vector<ServerEntry> RedisServerStore::DropSilent() {
  const RedisReply reply = RunScript(DropSilentScript(), {});
  if (!reply.IsArray()) ThrowBadReply(reply);
  std::vector<ServerEntry> dropped;
  for (size_t i = 0; i < reply.Size(); ++i) dropped.push_back(EntryOfId(reply.ElementText(i)));
  return dropped;
}

// Goes through the pool like any request, so the outcome also updates the pool's view of Redis,
// and the call may fail at once while a backoff is running.
void RedisServerStore::Check() {
  pool_.Run([](RedisConnection& connection) {
    RedisReply reply = connection.Command({"PING"});
    if (reply.IsError()) ThrowBadReply(reply);
    return reply;
  });
}

}  // namespace skiprock::registry
