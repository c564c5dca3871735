/*
 * Runs a scripted HTTP or HTTPS server for tests on a background thread, with helpers to hold its
 * handlers, find a closed port and make a certificate. Start binds on the calling thread, so the
 * port is known before the accept loop begins, and returns once that loop is running. Stop ends
 * the loop and joins the thread; the destructor calls it too. Gate joins a flag and a condition
 * variable under one mutex, so a handler may start waiting before or after the test opens it.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace skiprock::testing {

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { server_->set_tcp_nodelay(true); }

LoopbackServer::LoopbackServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
  server_->set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { Stop(); }

bool LoopbackServer::Start(int port) {
  if (port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    // bind_to_port gives only a bool, so failure becomes -1 and both branches share the check
    // below.
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  }
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is ignored until the accept loop runs.
  return WaitFor([this] { return server_->is_running(); }, std::chrono::seconds(5));
}

void LoopbackServer::Stop() {
  server_->stop();
  // Stop may run twice, or without a successful Start; joining a thread that is not joinable would
  // throw.
  if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::Url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void Gate::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

bool Gate::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and a gate opened earlier, and its last value is the
  // result when the limit runs out.
  return opened_.wait_for(lock, limit, [this] { return open_; });
}

int UnusedLoopbackPort() {
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. listen() is not called,
  // so connecting to the port is refused; -1 means that a call failed.
  addr.sin_port = 0;
  socklen_t length = sizeof(addr);
  int port = -1;
  if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
      ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(sock);
  return port;
}

SelfSignedCertificate::SelfSignedCertificate() {
  std::random_device random;
  folder = std::filesystem::temp_directory_path() / ("skiprock-tls-" + std::to_string(random()));
  std::filesystem::create_directories(folder);
  certFile = (folder / "cert.pem").string();
  keyFile = (folder / "key.pem").string();
  // -nodes leaves the key unencrypted, so openssl does not stop to ask for a passphrase. Its
  // output is discarded, which leaves `ok` as the only sign of failure.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      keyFile + "' -out '" + certFile + "' >/dev/null 2>&1";
  ok = std::system(command.c_str()) == 0 && std::filesystem::exists(certFile) && std::filesystem::exists(keyFile);
}

SelfSignedCertificate::~SelfSignedCertificate() {
  // The error_code overload reports a failed removal instead of throwing, since an exception
  // leaving a destructor would end the process.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace skiprock::testing
