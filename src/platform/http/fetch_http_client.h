#pragma once
// The browser's HttpClient: emscripten's fetch, asynchronous on the page's event loop (no threads).
// A page can only start a request and hear back later, so the blocking Get is not available.
#include <memory>
#include <string>

#include "platform/http/http_client.h"

namespace skiprock::http {

class FetchHttpClient final : public HttpClient {
 public:
  explicit FetchHttpClient(HttpClientOptions options = {});
  ~FetchHttpClient() override;

  std::shared_ptr<HttpRequest> StartGet(const std::string& url) override;
  /// Always a NetworkError: a page cannot wait for a reply.
  HttpResult Get(const std::string& url) override;

 private:
  HttpClientOptions options_;
};

}  // namespace skiprock::http
