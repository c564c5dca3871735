#pragma once
// Test helpers: a cpp-httplib server on 127.0.0.1 with a handler script, a gate that holds a handler
// until the test releases it, a free loopback port, and a self-signed certificate made with openssl.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace skiprock::testing {

/// A scripted HTTP server on 127.0.0.1 and an ephemeral port. Add handlers through `server()` before
/// `Start()`.
class LoopbackServer {
 public:
  LoopbackServer();
  /// TLS with the given PEM files.
  LoopbackServer(const std::string& certFile, const std::string& keyFile);
  ~LoopbackServer();

  httplib::Server& server() { return *server_; }
  /// Binds (to `port`, or any free port when 0) and serves on a thread; false when binding failed.
  bool Start(int port = 0);
  void Stop();
  int port() const { return port_; }
  /// "http://127.0.0.1:<port>" (https when TLS).
  std::string Url() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

/// Holds handlers until Open(); waits at most `limit` so a forgotten gate cannot hang a test.
class Gate {
 public:
  void Open();
  /// True when opened, false when the limit ran out.
  bool Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

/// A loopback port on which nothing listens (bound and released at once).
int UnusedLoopbackPort();

/// Polls `done` until it holds or `limit` runs out.
template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

/// A self-signed certificate for 127.0.0.1 and its key, in a fresh temporary folder removed with it.
struct SelfSignedCertificate {
  SelfSignedCertificate();
  ~SelfSignedCertificate();
  bool ok = false;
  std::filesystem::path folder;
  std::string certFile;
  std::string keyFile;
};

}  // namespace skiprock::testing
