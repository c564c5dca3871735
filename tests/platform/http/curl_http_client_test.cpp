/*
 * Runs the curl client against a real cpp-httplib server on loopback and checks how each reply or
 * failure becomes an HttpOutcome. A test registers its handlers, starts the server, then uses
 * either the blocking Get or StartGet, whose request object is polled until it is done. Handlers
 * that must stay busy wait on a Gate, which the test or TearDown opens. The HTTPS fixture swaps in
 * a TLS server with a certificate made for the test. Handlers run on server threads, so whatever
 * they record is atomic or guarded by a mutex.
 */
#include "platform/http/curl_http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "loopback_server.h"

namespace skiprock::http {
namespace {

using namespace std::chrono_literals;
using testing::Gate;
using testing::LoopbackServer;
using testing::WaitFor;

// The two-second total is well below the ten seconds a Gate holds a handler by default, so a
// client facing a held handler gives up first.
HttpClientOptions FastOptions() {
  HttpClientOptions options;
  options.connectTimeout = 1000ms;
  options.totalTimeout = 2000ms;
  return options;
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  // TearDown runs before the members are destroyed, so the gate still exists here. Left closed, it
  // would keep a held handler on its server thread until the gate's own limit ran out.
  void TearDown() override {
    gate.Open();  // release any handler still held before the server stops
  }
  LoopbackServer fake;
  Gate gate;
};

TEST_F(CurlHttpClientTest, StartGetReturnsBeforeTheReplyAndDeliversItLater) {
  fake.server().Get("/api/util/get_server", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content(R"({"ip":""})", "application/json");
  });
  ASSERT_TRUE(fake.Start());
  CurlHttpClient client(FastOptions());

  auto request = client.StartGet(fake.Url() + "/api/util/get_server");
  EXPECT_FALSE(request->Done());  // the handler is still held: StartGet did not wait for it
  gate.Open();
  // The result is read only once Done() holds, as the transfer completes in the background.
  ASSERT_TRUE(WaitFor([&] { return request->Done(); }));
  EXPECT_EQ(request->Result().outcome, HttpOutcome::Success);
  EXPECT_EQ(request->Result().status, 200);
  EXPECT_EQ(request->Result().body, R"({"ip":""})");
  EXPECT_TRUE(request->Result().error.empty());
}

TEST_F(CurlHttpClientTest, StatusDecidesBetweenSuccessAndHttpError) {
  struct Case {
    int status;
    HttpOutcome outcome;
  };
  const std::vector<Case> cases = {{200, HttpOutcome::Success},   {204, HttpOutcome::Success},
                                   {302, HttpOutcome::HttpError}, {404, HttpOutcome::HttpError},
                                   {500, HttpOutcome::HttpError}, {503, HttpOutcome::HttpError}};
  fake.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // A 204 reply has no body in HTTP, so the handler sets none.
    if (res.status != 204) res.set_content("body " + req.matches[1].str(), "text/plain");
    // The target would answer 200. Expecting status 302 in the table therefore also checks that
    // the client does not follow redirects.
    if (res.status == 302) res.set_header("Location", "/status/200");
  });
  ASSERT_TRUE(fake.Start());
  CurlHttpClient client(FastOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpResult result = client.Get(fake.Url() + "/status/" + std::to_string(c.status));
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.status, c.status);
    if (c.outcome == HttpOutcome::HttpError) {
      EXPECT_EQ(result.error, "HTTP error " + std::to_string(c.status));
      EXPECT_EQ(result.body, "body " + std::to_string(c.status));  // the body of an error reply is kept
    }
  }
}

TEST_F(CurlHttpClientTest, UnreachableHostIsANetworkError) {
  CurlHttpClient client(FastOptions());
  HttpResult result = client.Get("http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort()) + "/");
  EXPECT_EQ(result.outcome, HttpOutcome::NetworkError);
  // No HTTP reply arrived, so there is no status to report and it stays 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(result.error.empty());
}

TEST_F(CurlHttpClientTest, SlowReplyIsATimeoutAndTheClientStaysUsable) {
  fake.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  fake.server().Get("/fast",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_TRUE(fake.Start());
  HttpClientOptions options = FastOptions();
  // Shorter than the gate's limit, so the client's timeout ends the request and not the handler's
  // reply.
  options.totalTimeout = 300ms;
  CurlHttpClient client(options);

  HttpResult slow = client.Get(fake.Url() + "/slow");
  EXPECT_EQ(slow.outcome, HttpOutcome::Timeout);
  EXPECT_FALSE(slow.error.empty());
  // The gate is still closed, so the slow handler has not answered yet; the same client must serve
  // this request without waiting for that reply.
  HttpResult fast = client.Get(fake.Url() + "/fast");
  EXPECT_EQ(fast.outcome, HttpOutcome::Success);
  EXPECT_EQ(fast.body, "ok");
}

TEST_F(CurlHttpClientTest, ACancelledRequestNeverDeliversAndARunningOneIsAborted) {
  std::atomic<int> slowCalls{0};
  fake.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    ++slowCalls;
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  fake.server().Get("/fast",
                    [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_TRUE(fake.Start());
  CurlHttpClient client(FastOptions());

  auto running = client.StartGet(fake.Url() + "/slow");
  auto queued = client.StartGet(fake.Url() + "/slow");
  // Waiting for the first call makes sure one transfer is really under way. Cancelling earlier
  // could catch both requests before either was sent, and aborting a running one would go
  // untested.
  ASSERT_TRUE(WaitFor([&] { return slowCalls == 1; }));
  running->Cancel();
  queued->Cancel();
  // The next request completes while the first handler is still held: the running transfer was
  // abandoned rather than waited for, and the queued one never reached the server.
  HttpResult next = client.Get(fake.Url() + "/fast");
  EXPECT_EQ(next.outcome, HttpOutcome::Success);
  EXPECT_EQ(slowCalls, 1);
  EXPECT_TRUE(running->Cancelled());
  // Cancelled and Done are separate states: a cancelled request does not turn into a finished one,
  // so code polling only Done() would wait for nothing.
  EXPECT_FALSE(running->Done());
  EXPECT_TRUE(queued->Cancelled());
  EXPECT_FALSE(queued->Done());
}

TEST_F(CurlHttpClientTest, ConsecutiveRequestsShareOneKeptAliveConnection) {
  std::mutex mutex;
  std::set<int> clientPorts;
  fake.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // A new TCP connection would normally come from another ephemeral port, so a set holding one
    // port after four requests means that the connection was reused.
    clientPorts.insert(req.remote_port);
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(fake.Start());
  CurlHttpClient client(FastOptions());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(client.Get(fake.Url() + "/").Ok());
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(clientPorts.size(), 1u);
}

TEST_F(CurlHttpClientTest, BearerTokenIsSentOnlyWhenConfigured) {
  std::mutex mutex;
  std::vector<std::string> seen;
  fake.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    // The marker tells a missing header from one sent with an empty value.
    seen.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "<none>");
    res.set_content("ok", "text/plain");
  });
  ASSERT_TRUE(fake.Start());
  HttpClientOptions withToken = FastOptions();
  withToken.bearerToken = "tok-123";
  // The two clients run one after the other and each Get blocks, so `seen` holds the token's
  // request first.
  ASSERT_TRUE(CurlHttpClient(withToken).Get(fake.Url() + "/").Ok());
  ASSERT_TRUE(CurlHttpClient(FastOptions()).Get(fake.Url() + "/").Ok());
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"Bearer tok-123", "<none>"}));
}

TEST_F(CurlHttpClientTest, TokenWithALineBreakIsRefusedBeforeAnythingIsSent) {
  std::atomic<int> calls{0};
  fake.server().Get("/", [&](const httplib::Request&, httplib::Response&) { ++calls; });
  ASSERT_TRUE(fake.Start());
  HttpClientOptions options = FastOptions();
  // Written out as it stands, the line break would end the Authorization header and begin a second
  // one.
  options.bearerToken = "tok\r\nX-Injected: 1";
  ASSERT_TRUE(options.Validate().has_value());
  // The client is built from the refused options all the same: the request must fail by itself,
  // without the caller having asked Validate first.
  HttpResult result = CurlHttpClient(options).Get(fake.Url() + "/");
  EXPECT_EQ(result.outcome, HttpOutcome::NetworkError);
  EXPECT_EQ(calls, 0);
}

TEST_F(CurlHttpClientTest, OversizedBodyIsAFailure) {
  fake.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(64 * 1024, 'x'), "text/plain");
  });
  fake.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    // No Content-Length: the limit must hold while the body streams in.
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      const std::string chunk(8 * 1024, 'y');
      // Eight chunks of 8 KiB make 64 KiB. Against a limit of 16 KiB the first two just fit, and
      // the third goes over.
      for (int i = 0; i < 8; ++i) sink.write(chunk.data(), chunk.size());
      sink.done();
      return true;
    });
  });
  ASSERT_TRUE(fake.Start());
  HttpClientOptions options = FastOptions();
  // This is the 16384 that the error message must name.
  options.maxBodyBytes = 16 * 1024;
  CurlHttpClient client(options);
  for (const char* path : {"/big", "/chunked"}) {
    SCOPED_TRACE(path);
    HttpResult result = client.Get(fake.Url() + path);
    EXPECT_EQ(result.outcome, HttpOutcome::NetworkError);
    EXPECT_NE(result.error.find("larger than 16384 bytes"), std::string::npos) << result.error;
    // What had arrived before the limit was hit is dropped, so a caller cannot take a cut-off body
    // for a whole one.
    EXPECT_TRUE(result.body.empty());
  }
}

TEST_F(CurlHttpClientTest, OnlyHttpAndHttpsAreSpoken) {
  CurlHttpClient client(FastOptions());
  // libcurl itself can handle file and ftp URLs, so the client has to narrow the schemes; the last
  // entry has no scheme at all.
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(client.Get(url).outcome, HttpOutcome::NetworkError);
  }
}

TEST_F(CurlHttpClientTest, DestroyingTheClientCancelsWhatIsPending) {
  std::atomic<int> calls{0};
  fake.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    ++calls;
    gate.Wait();
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(fake.Start());
  // Declared outside the block so that the requests outlive the client and their state can still
  // be read after it is gone.
  std::shared_ptr<HttpRequest> running, queued;
  {
    CurlHttpClient client(FastOptions());
    running = client.StartGet(fake.Url() + "/slow");
    queued = client.StartGet(fake.Url() + "/slow");
    // From here one request is held in its handler and the other has not reached the server, so
    // the client's destructor meets both kinds.
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
  }
  EXPECT_TRUE(running->Cancelled());
  EXPECT_TRUE(queued->Cancelled());
  EXPECT_EQ(calls, 1);
}

// The certificate is declared before the server, so it is made first and its files are removed
// only after the server is gone. The server is a pointer so that SetUp can check `ok` before
// opening those files; a failed assertion there skips the test body.
class CurlHttpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certificate.ok) << "openssl could not make a certificate";
    fake = std::make_unique<LoopbackServer>(certificate.certFile, certificate.keyFile);
    fake->server().Get(
        "/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
    ASSERT_TRUE(fake->Start());
  }
  testing::SelfSignedCertificate certificate;
  std::unique_ptr<LoopbackServer> fake;
};

TEST_F(CurlHttpsTest, TrustedCertificateFromTheCaFileIsAccepted) {
  HttpClientOptions options = FastOptions();
  options.caFile = certificate.certFile;
  HttpResult result = CurlHttpClient(options).Get(fake->Url() + "/");
  EXPECT_EQ(result.outcome, HttpOutcome::Success) << result.error;
  EXPECT_EQ(result.body, "secure");
}

TEST_F(CurlHttpsTest, UntrustedCertificateIsRefused) {
  // Same server, but no CA file: nothing vouches for the certificate, so the handshake fails
  // before a body can be sent.
  HttpResult result = CurlHttpClient(FastOptions()).Get(fake->Url() + "/");
  EXPECT_EQ(result.outcome, HttpOutcome::NetworkError);
  EXPECT_TRUE(result.body.empty());
}

}  // namespace
}  // namespace skiprock::http
