/*
 * Runs GET requests one at a time on a worker thread, over a single reused libcurl handle.
 * StartGet queues a job and returns at once; the worker takes jobs in order, performs each
 * transfer and completes the request object the caller shares, and Get is StartGet followed by a
 * wait. The mutex guards the queue, the running request and changes to the stop flag, while the
 * handle belongs to the worker from its start until it is joined.
 */
#include "platform/http/curl_http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace skiprock::http {

namespace {

void GlobalInitOnce() {
  // Global set-up must be finished before any handle is made, and several clients may be
  // constructed at once.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shares ownership of the request, so it survives until the worker is done even if the caller
// drops it.
struct Job {
  std::shared_ptr<HttpRequest> request;
  std::string url;
};

/// What the libcurl callbacks of one transfer see.
struct Transfer {
  HttpRequest* request = nullptr;
  const std::atomic<bool>* stopping = nullptr;
  std::string body;
  size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
};

size_t OnBodyBytes(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  // Tested before appending, so the body never exceeds the limit: with a limit of 100 and 90 bytes
  // held, a block of 20 is refused whole. This also catches replies that do not declare their
  // size.
  if (transfer->body.size() + bytes > transfer->maxBodyBytes) {
    transfer->bodyTooLarge = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }
  transfer->body.append(data, bytes);
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // libcurl calls this during the transfer, also while no data moves, so a cancel or shutdown need
  // not wait for the timeout. A non-zero return aborts the transfer.
  const bool abort = transfer->request->Cancelled() || transfer->stopping->load(std::memory_order_relaxed);
  return abort ? 1 : 0;
}

}  // namespace

struct CurlHttpClient::Impl {
  HttpClientOptions options;
  std::optional<std::string> invalidOptions;  // every request fails with this reason when set
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> jobs;
  std::shared_ptr<HttpRequest> running;  // the request on the handle now, if any
  std::atomic<bool> stopping{false};
  std::thread worker;

  // invalidOptions is computed from the options member, which therefore has to be declared before
  // it.
  explicit Impl(HttpClientOptions opts) : options(std::move(opts)), invalidOptions(options.Validate()) {
    GlobalInitOnce();
    easy = curl_easy_init();
    ConfigureHandle();
    // Started last, once the handle is configured, because Run may use it immediately.
    worker = std::thread([this] { Run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      // Changed under the mutex, so the worker cannot miss it between testing its wait condition
      // and going to sleep.
      stopping = true;
      for (Job& job : jobs) job.request->Cancel();
      jobs.clear();
      if (running) running->Cancel();
    }
    wake.notify_all();
    // Joined without the lock, which the worker needs to leave its loop. The headers and the
    // handle are freed only afterwards, as a transfer may still be using them.
    worker.join();
    curl_slist_free_all(headers);
    if (easy) curl_easy_cleanup(easy);
  }

  void ConfigureHandle() {
    if (!easy || invalidOptions) return;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // timeouts must not use signals in a threaded process
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // a redirect would carry the token elsewhere
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str());
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "skiprock");
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
    // The progress callback, and with it cancelling, works only when this is off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    if (!options.bearerToken.empty()) {
      const std::string header = "Authorization: Bearer " + options.bearerToken;
      // libcurl keeps a pointer to this list and does not copy it, so the list has to live as long
      // as the handle uses it.
      headers = curl_slist_append(headers, header.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
  }

  void Enqueue(Job job) {
    {
      std::lock_guard lock(mutex);
      // No worker will take a job from here on, so the request is cancelled instead of queued.
      if (stopping) {
        job.request->Cancel();
        return;
      }
      jobs.push_back(std::move(job));
    }
    wake.notify_one();
  }

  void Run() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !jobs.empty(); });
        if (stopping) return;
        job = std::move(jobs.front());
        jobs.pop_front();
        // A request cancelled while queued never reaches the network.
        if (job.request->Cancelled()) continue;
        running = job.request;
      }
      // Runs without the mutex, so callers can queue more requests during a long transfer.
      job.request->Complete(Perform(job));
      std::lock_guard lock(mutex);
      running.reset();
    }
  }

  HttpResult Perform(const Job& job) {
    HttpResult result;
    if (invalidOptions) {
      result.error = *invalidOptions;
      return result;
    }
    if (!easy) {
      result.error = "libcurl could not create a handle";
      return result;
    }
    Transfer transfer;
    transfer.request = job.request.get();
    transfer.stopping = &stopping;
    transfer.maxBodyBytes = options.maxBodyBytes;
    // Clears the text of the previous transfer, so it cannot be reported for this one.
    errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_URL, job.url.c_str());
    // The transfer lives on this stack frame, so both pointers are set afresh for every request.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(easy);
    if (code != CURLE_OK) {
      result.outcome = code == CURLE_OPERATION_TIMEDOUT ? HttpOutcome::Timeout : HttpOutcome::NetworkError;
      // An oversized body gets its own message, since libcurl would report just a failed write.
      if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error = fmt::format("reply body larger than {} bytes", options.maxBodyBytes);
      } else {
        result.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
      }
      return result;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = static_cast<int>(status);
    result.body = std::move(transfer.body);
    // Redirects are not followed, so a 302 ends up as an HttpError too. The body is kept in either
    // case.
    if (status >= 200 && status < 300) {
      result.outcome = HttpOutcome::Success;
    } else {
      result.outcome = HttpOutcome::HttpError;
      result.error = fmt::format("HTTP error {}", status);
    }
    return result;
  }
};

CurlHttpClient::CurlHttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

CurlHttpClient::~CurlHttpClient() = default;

std::shared_ptr<HttpRequest> CurlHttpClient::StartGet(const std::string& url) {
  auto request = std::make_shared<HttpRequest>();
  impl_->Enqueue({request, url});
  return request;
}

HttpResult CurlHttpClient::Get(const std::string& url) {
  auto request = StartGet(url);
  request->Wait();
  // The wait can also end through cancellation, which leaves no result to return.
  if (request->Done()) return request->Result();
  HttpResult cancelled;
  cancelled.error = "request cancelled";
  return cancelled;
}

}  // namespace skiprock::http
