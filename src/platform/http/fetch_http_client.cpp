/*
 * Runs GETs through emscripten's fetch and its callbacks. StartGet hands the caller a shared
 * HttpRequest at once and gives the fetch a heap-allocated Pending that also holds that request.
 * When the fetch ends, Finish turns the reply into an HttpResult, completes the request, then
 * releases both the fetch and the Pending. A request that cannot be started is completed on the
 * spot with a NetworkError, so callers watch for failure in one place.
 */
#include "platform/http/fetch_http_client.h"

#include <emscripten/fetch.h>

#include <cstring>
#include <utility>

namespace skiprock::http {

namespace {

/// What one fetch's callbacks see; freed by whichever callback ends the fetch.
struct Pending {
  std::shared_ptr<HttpRequest> request;
  size_t maxBodyBytes = 0;
  /// The header list the fetch reads ("Authorization", value, null); kept alive with it.
  std::string authorization;
  const char* headers[3] = {nullptr, nullptr, nullptr};
};

// Status 0 means no reply, so it is tested before the body. The size test comes before the copy:
// with a limit of 1048576 bytes, a reply of exactly that size passes and one byte more is a
// NetworkError, even with status 200.
HttpResult ResultOf(const emscripten_fetch_t& fetch, size_t maxBodyBytes) {
  HttpResult result;
  result.status = fetch.status;
  if (fetch.status == 0) {
    result.outcome = HttpOutcome::NetworkError;
    result.error = "no reply from " + std::string(fetch.url != nullptr ? fetch.url : "?");
    return result;
  }
  if (static_cast<size_t>(fetch.numBytes) > maxBodyBytes) {
    result.outcome = HttpOutcome::NetworkError;
    result.error = "reply larger than " + std::to_string(maxBodyBytes) + " bytes";
    return result;
  }
  result.body.assign(fetch.data, static_cast<size_t>(fetch.numBytes));
  if (fetch.status >= 200 && fetch.status < 300) {
    result.outcome = HttpOutcome::Success;
  } else {
    result.outcome = HttpOutcome::HttpError;
    result.error = "HTTP " + std::to_string(fetch.status);
  }
  return result;
}

void Finish(emscripten_fetch_t* fetch) {
  auto* pending = static_cast<Pending*>(fetch->userData);
  HttpResult result = ResultOf(*fetch, pending->maxBodyBytes);
  // A timed-out fetch reports status 0 as any failed one does; its readyState never reached DONE.
  if (result.status == 0 && fetch->readyState != 4) {
    result.outcome = HttpOutcome::Timeout;
    result.error = "timed out";
  }
  pending->request->Complete(std::move(result));
  emscripten_fetch_close(fetch);
  delete pending;
}

}  // namespace

FetchHttpClient::FetchHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

FetchHttpClient::~FetchHttpClient() = default;

std::shared_ptr<HttpRequest> FetchHttpClient::StartGet(const std::string& url) {
  auto request = std::make_shared<HttpRequest>();
  // The constructor accepts options unchecked, so each request tests them; bad ones yield a
  // completed request, not a null pointer.
  if (auto why = options_.Validate()) {
    request->Complete({HttpOutcome::NetworkError, 0, {}, *why});
    return request;
  }
  auto* pending = new Pending{request, options_.maxBodyBytes, {}, {}};
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(options_.totalTimeout.count());
  if (!options_.bearerToken.empty()) {
    // Built inside the heap object, because headers[1] points into this string and must stay valid
    // until Finish. headers[2] stays null and ends the list.
    pending->authorization = "Bearer " + options_.bearerToken;
    pending->headers[0] = "Authorization";
    pending->headers[1] = pending->authorization.c_str();
    attr.requestHeaders = pending->headers;
  }
  attr.userData = pending;
  attr.onsuccess = Finish;
  attr.onerror = Finish;
  if (emscripten_fetch(&attr, url.c_str()) == nullptr) {
    request->Complete({HttpOutcome::NetworkError, 0, {}, "the browser refused the request"});
    delete pending;
  }
  return request;
}

// Blocking here would stop the event loop that has to deliver the fetch's callbacks.
HttpResult FetchHttpClient::Get(const std::string&) {
  return {HttpOutcome::NetworkError, 0, {}, "a page cannot wait for a reply"};
}

}  // namespace skiprock::http
