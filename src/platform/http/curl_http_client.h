#pragma once
// The libcurl HttpClient. One transfer thread per client runs the requests one after another on a
// single reused easy handle, so consecutive requests to the same registry share one kept-alive
// connection (and, over https://, one TLS session).
#include <memory>
#include <string>

#include "platform/http/http_client.h"

namespace skiprock::http {

class CurlHttpClient final : public HttpClient {
 public:
  /// The options must pass `Validate()`.
  explicit CurlHttpClient(HttpClientOptions options = {});
  /// Cancels what is still queued or running, then joins the transfer thread.
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  std::shared_ptr<HttpRequest> StartGet(const std::string& url) override;
  /// Queued behind any request already started on this client.
  HttpResult Get(const std::string& url) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiprock::http
