/*
 * Turns hiredis's context and error codes into calls that either return a reply or throw
 * RedisFailure. Command() writes the whole request, polls the socket for the spin budget, then
 * sleeps in a blocking read; both ways of waiting feed the same hiredis reader. A failure leaves
 * the context's err set, which Broken() reports and which makes later commands refuse to run. The
 * constructor sends AUTH and SELECT through Command() too, so those steps fail in the same way.
 */
#include "registry/redis_connection.h"

#include <hiredis/hiredis.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace skiprock::registry {

namespace {

// tv_usec must stay below one million, so whole seconds are split off first: 1500 ms becomes 1 s
// and 500000 us.
timeval ToTimeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return tv;
}

// A blocking socket whose receive or send timeout runs out reports EAGAIN or EWOULDBLOCK; a
// connect that runs out of time reports ETIMEDOUT.
bool IsTimeout(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT; }

// Picks only the fallback reason; timeouts and protocol errors read the same in both stages.
enum class Stage { Connecting, Talking };

// A null context means hiredis could not allocate one. The error text is copied before the throw,
// so the caller may free the context while the exception travels. Keep the reason "connection
// lost" as it is: the pool's Run() compares against it to decide on its one retry.
[[noreturn]] void ThrowContextFailure(const redisContext* context, int savedErrno, Stage stage) {
  const std::string detail = context ? std::string(context->errstr) : std::string("out of memory");
  if (context && context->err == REDIS_ERR_IO && IsTimeout(savedErrno)) throw RedisFailure("timed out", detail);
  if (context && context->err == REDIS_ERR_PROTOCOL) throw RedisFailure("bad reply", detail);
  throw RedisFailure(stage == Stage::Connecting ? "unreachable" : "connection lost", detail);
}

/// For failures found outside hiredis: the context reads as failed from then on, like one hiredis
/// failed itself.
[[noreturn]] void ThrowMarkedFailure(redisContext* context, int type, const char* text) {
  // Broken() looks at err, so setting it keeps this connection from going back into the pool. The
  // errno passed on is 0, so such a failure is never reported as a timeout: REDIS_ERR_PROTOCOL
  // gives "bad reply", the other types "connection lost".
  context->err = type;
  std::snprintf(context->errstr, sizeof(context->errstr), "%s", text);
  ThrowContextFailure(context, 0, Stage::Talking);
}

}  // namespace

// Takes ownership: freeReplyObject frees the nested elements too, once the last RedisReply sharing
// the pointer is gone.
RedisReply::RedisReply(redisReply* reply) : reply_(reply, [](redisReply* r) { freeReplyObject(r); }) {}

bool RedisReply::IsError() const { return reply_->type == REDIS_REPLY_ERROR; }
bool RedisReply::IsNil() const { return reply_->type == REDIS_REPLY_NIL; }
bool RedisReply::IsArray() const { return reply_->type == REDIS_REPLY_ARRAY; }

std::string RedisReply::Text() const {
  if (reply_->type == REDIS_REPLY_STRING || reply_->type == REDIS_REPLY_STATUS || reply_->type == REDIS_REPLY_ERROR) {
    // Built from pointer and length, so zero bytes inside a value survive.
    return std::string(reply_->str, reply_->len);
  }
  if (reply_->type == REDIS_REPLY_INTEGER) return std::to_string(reply_->integer);
  return {};
}

long long RedisReply::Integer() const { return reply_->type == REDIS_REPLY_INTEGER ? reply_->integer : 0; }

// Being 0 for anything but an array, this also makes the range check in ElementText() cover
// replies that have no elements.
size_t RedisReply::Size() const { return reply_->type == REDIS_REPLY_ARRAY ? reply_->elements : 0; }

std::string RedisReply::ElementText(size_t i) const {
  if (i >= Size()) return {};
  const redisReply* element = reply_->element[i];
  if (element->type == REDIS_REPLY_INTEGER) return std::to_string(element->integer);
  if (element->type != REDIS_REPLY_STRING && element->type != REDIS_REPLY_STATUS) return {};
  return std::string(element->str, element->len);
}

RedisReply RedisReply::Element(size_t i) const {
  // Aliasing: the element lives as long as the whole reply does.
  return RedisReply(std::shared_ptr<redisReply>(reply_, reply_->element[i]));
}

RedisConnection::RedisConnection(const RedisEndpoint& endpoint, std::chrono::milliseconds timeout, ReplySpin* spin)
    : spin_(spin) {
  const timeval tv = ToTimeval(timeout);
  context_ = redisConnectWithTimeout(endpoint.host.c_str(), endpoint.port, tv);
  if (!context_ || context_->err) {
    // Read before anything else runs, since later calls may overwrite errno.
    const int savedErrno = errno;
    const std::unique_ptr<redisContext, decltype(&redisFree)> failed(context_, &redisFree);
    context_ = nullptr;
    ThrowContextFailure(failed.get(), savedErrno, Stage::Connecting);
  }
  try {
    // The connect timeout covers only connecting; this one limits the reads and writes after it,
    // so it has to be set before AUTH is sent.
    if (redisSetTimeout(context_, tv) != REDIS_OK) ThrowContextFailure(context_, errno, Stage::Connecting);
    if (!endpoint.password.empty()) {
      // AUTH takes either the password alone or user and password. It goes before SELECT, which a
      // server that demands a login refuses until then.
      std::vector<std::string> auth = {"AUTH"};
      if (!endpoint.user.empty()) auth.push_back(endpoint.user);
      auth.push_back(endpoint.password);
      // The reply text never holds the password; it is kept out of the detail all the same.
      if (Command(auth).IsError()) throw RedisFailure("refused the credentials", "AUTH refused");
    }
    // A new connection starts in database 0, so that one needs no SELECT.
    if (endpoint.database != 0) {
      RedisReply selected = Command({"SELECT", std::to_string(endpoint.database)});
      if (selected.IsError()) throw RedisFailure("refused the database", selected.Text());
    }
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the context is freed
    // here.
    redisFree(context_);
    context_ = nullptr;
    throw;
  }
}

RedisConnection::~RedisConnection() {
  if (context_) redisFree(context_);
}

bool RedisConnection::Broken() const { return !context_ || context_->err != 0; }

RedisReply RedisConnection::Command(const std::vector<std::string>& args) {
  // After a timeout the late reply may still arrive, and would be taken for the answer to the next
  // command.
  if (Broken()) throw RedisFailure("connection lost", "connection already failed");
  ReplySpin::Wait wait(spin_);
  Send(args);
  void* reply = AwaitReply(wait.Budget());
  wait.Replied();
  return RedisReply(static_cast<redisReply*>(reply));
}

void RedisConnection::Send(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  std::vector<size_t> lengths;
  argv.reserve(args.size());
  lengths.reserve(args.size());
  for (const std::string& arg : args) {
    argv.push_back(arg.data());
    lengths.push_back(arg.size());
  }
  // Cleared so that an EAGAIN left from earlier is not read as a timeout.
  errno = 0;
  if (redisAppendCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lengths.data()) != REDIS_OK) {
    ThrowContextFailure(context_, errno, Stage::Talking);
  }
  int done = 0;
  // One write may take only part of a long command; done is set once the output buffer is empty.
  while (!done) {
    if (redisBufferWrite(context_, &done) != REDIS_OK) ThrowContextFailure(context_, errno, Stage::Talking);
  }
}

void* RedisConnection::AwaitReply(std::chrono::nanoseconds pollBudget) {
  void* reply = PollForReply(pollBudget);
  // Polling usually ends with errno at EAGAIN, which must not colour a failure of the blocking
  // read. Part of a reply received while polling is already in the reader, and redisGetReply
  // carries on from there.
  errno = 0;
  // Blocking, within the socket's receive timeout.
  if (!reply && redisGetReply(context_, &reply) != REDIS_OK) ThrowContextFailure(context_, errno, Stage::Talking);
  return reply;
}

void* RedisConnection::PollForReply(std::chrono::nanoseconds budget) {
  if (budget.count() == 0) return nullptr;
  const auto giveUp = std::chrono::steady_clock::now() + budget;
  for (;;) {
    void* reply = nullptr;
    // The reader comes first, and again after each feed: it yields null without an error while the
    // reply is incomplete.
    if (redisGetReplyFromReader(context_, &reply) != REDIS_OK) ThrowContextFailure(context_, 0, Stage::Talking);
    if (reply) return reply;
    char buffer[16 * 1024];
    // MSG_DONTWAIT applies to this call alone; the socket itself stays blocking for redisGetReply.
    const ssize_t got = recv(context_->fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got > 0) {
      if (redisReaderFeed(context_->reader, buffer, static_cast<size_t>(got)) != REDIS_OK) {
        ThrowMarkedFailure(context_, REDIS_ERR_PROTOCOL, "reply reader failed");
      }
      continue;
    }
    if (got == 0) ThrowMarkedFailure(context_, REDIS_ERR_EOF, "Server closed the connection");
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      ThrowMarkedFailure(context_, REDIS_ERR_IO, std::strerror(errno));
    }
    // Checked only when nothing was waiting, so bytes that have arrived are parsed even if the
    // budget has just run out.
    if (std::chrono::steady_clock::now() >= giveUp) return nullptr;
    sched_yield();
  }
}

}  // namespace skiprock::registry
