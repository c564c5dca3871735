#pragma once
// HTTP GET for the game's registry traffic, in two forms:
//
//   auto request = client.StartGet(url);              // returns at once; the transfer runs elsewhere
//   engine::WaitUntil done{[request] { return request->Done(); }};
//   co_await std::move(done);
//   const HttpResult& result = request->Result();
//
//   HttpResult result = client.Get(url);              // blocks the calling thread until it completes
//
// Every request has a connect timeout and a total timeout, so a hung peer is a failed request, never a
// hung caller.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skiprock::http {

enum class HttpOutcome {
  Success,       ///< a reply with a 2xx status arrived
  HttpError,     ///< a reply arrived, with a status outside 2xx
  NetworkError,  ///< no usable reply: no connection, TLS failure, bad address, reply too large, ...
  Timeout,       ///< the connect timeout or the total timeout ran out
};

struct HttpResult {
  HttpOutcome outcome = HttpOutcome::NetworkError;
  int status = 0;     ///< HTTP status of the reply; 0 when none arrived
  std::string body;   ///< the reply body (also kept for an HTTP error status)
  std::string error;  ///< what went wrong, for the log; empty on success

  bool Ok() const { return outcome == HttpOutcome::Success; }
};

struct HttpClientOptions {
  /// Time allowed to open the connection (TCP and TLS handshake).
  std::chrono::milliseconds connectTimeout{3000};
  /// Time allowed for the whole request, connection included.
  std::chrono::milliseconds totalTimeout{5000};
  /// File of CA certificates trusted for https://; empty: the system's store.
  std::string caFile;
  /// Sent as "Authorization: Bearer <token>" when not empty. Never logged.
  std::string bearerToken;
  /// A reply body larger than this is a failed request.
  size_t maxBodyBytes = size_t{1} << 20;

  /// A named reason when the options cannot work, nothing when they are fine.
  std::optional<std::string> Validate() const;
};

/// One GET started with `HttpClient::StartGet`. The owner tests `Done()` once per frame; the result
/// is written by the client's transfer thread and read by the owner only after `Done()` is true.
class HttpRequest {
 public:
  HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  /// The request completed and was not cancelled: `Result()` may be read.
  bool Done() const { return state_.load(std::memory_order_acquire) == State::Completed; }
  bool Cancelled() const { return state_.load(std::memory_order_acquire) == State::Cancelled; }
  /// Only valid once `Done()` is true.
  const HttpResult& Result() const { return result_; }

  /// Drops the request: its result is never delivered (`Done()` stays false, so whoever waits for it
  /// must stop waiting), and a running transfer is aborted.
  void Cancel();
  /// Blocks until the request completes or is cancelled. Not for the frame thread.
  void Wait() const;

  /// Delivers the result, unless the request was cancelled first. For implementations of
  /// HttpClient and for fakes in tests.
  void Complete(HttpResult result);

 private:
  enum class State { Running, Completed, Cancelled };
  void Finish(State final);

  std::atomic<State> state_{State::Running};
  HttpResult result_;
  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// Starts a GET and returns at once.
  virtual std::shared_ptr<HttpRequest> StartGet(const std::string& url) = 0;
  /// A GET that returns when it has completed.
  virtual HttpResult Get(const std::string& url) = 0;
};

}  // namespace skiprock::http
