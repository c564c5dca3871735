#include "registry/bounded_http_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "registry/connection_pool.h"

namespace skiprock::registry {

namespace {

constexpr int kListenBacklog = 1024;
// How often a connection waiting for its next request checks whether the server is stopping.
constexpr int kStopCheckMillis = 100;

int Millis(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

bool WaitFor(socket_t sock, short events, int millis) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, millis);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & (events | POLLHUP | POLLERR)) != 0;
}

void Address(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), nullptr, 0,
                    NI_NUMERICHOST) == 0) {
    ip = host;
  }
  if (address.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) port = ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
}

/// One accepted connection, plain or TLS, as cpp-httplib reads and writes it. Reads are buffered
/// (the library reads request lines one byte at a time) and counted against the budget of the
/// request being read.
class BudgetedStream final : public httplib::Stream {
 public:
  /// `crowded` tells whether other connections wait for a thread.
  BudgetedStream(socket_t sock, SSL* ssl, int readMillis, int writeMillis, const ConnectionLimits& limits,
                 std::function<bool()> crowded)
      : sock_(sock),
        ssl_(ssl),
        readMillis_(readMillis),
        writeMillis_(writeMillis),
        limits_(limits),
        crowded_(std::move(crowded)) {}

  /// Waits for the first byte of the next request; false when the connection stays idle for
  /// `idleMillis`, closes, `stopping()` turns true, or others wait for its thread.
  template <class Stopping>
  bool WaitForRequest(int idleMillis, Stopping stopping) {
    if (Buffered()) return true;
    for (int waited = 0; waited < idleMillis; waited += kStopCheckMillis) {
      if (stopping() || crowded_()) return false;
      if (WaitFor(sock_, POLLIN, std::min(kStopCheckMillis, idleMillis - waited))) return true;
    }
    return false;
  }

  /// Why the last request was cut off, or null.
  const char* CutOffReason() const { return cutOff_; }

  void StartRequest() {
    remaining_ = limits_.maxRequestBytes;
    requestStart_ = std::chrono::steady_clock::now();
  }
  bool OverBudget() const { return overBudget_; }
  bool Broken() const { return broken_; }

  bool is_readable() const override { return Buffered() || WaitFor(sock_, POLLIN, readMillis_); }
  bool is_writable() const override { return !broken_ && WaitFor(sock_, POLLOUT, writeMillis_); }

  ssize_t read(char* ptr, size_t size) override {
    if (remaining_ == 0) {
      overBudget_ = true;
      return -1;
    }
    if (offset_ == filled_ && !Fill()) return -1;
    const size_t n = std::min({size, filled_ - offset_, remaining_});
    std::copy_n(buffer_.data() + offset_, n, ptr);
    offset_ += n;
    remaining_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    if (ssl_) {
      n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT32_MAX)));
    } else {
      do {
        n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      broken_ = true;
      return -1;
    }
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, length, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, length, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  bool CutOff(const char* why) {
    cutOff_ = why;
    return false;
  }

  bool Buffered() const { return offset_ < filled_ || (ssl_ && SSL_pending(ssl_) > 0); }

  /// Waits for more of the request: at most the read timeout, never past the request's deadline,
  /// and not past the grace while others wait for this thread.
  bool WaitForMore() {
    using std::chrono::milliseconds;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
      const auto now = std::chrono::steady_clock::now();
      const auto inRequest = std::chrono::duration_cast<milliseconds>(now - requestStart_);
      const auto waited = std::chrono::duration_cast<milliseconds>(now - started);
      if (inRequest >= limits_.requestDeadline) return CutOff("the request did not arrive within its deadline");
      if (inRequest >= limits_.graceWhenCrowded && crowded_()) {
        return CutOff("the request was still arriving while other connections waited");
      }
      if (waited.count() >= readMillis_) return false;
      const auto slice = std::min(
          {milliseconds(kStopCheckMillis), limits_.requestDeadline - inRequest, milliseconds(readMillis_) - waited});
      if (WaitFor(sock_, POLLIN, static_cast<int>(std::max<int64_t>(1, slice.count())))) return true;
    }
  }

  bool Fill() {
    offset_ = filled_ = 0;
    if (!(ssl_ && SSL_pending(ssl_) > 0) && !WaitForMore()) return false;
    ssize_t n;
    if (ssl_) {
      n = SSL_read(ssl_, buffer_.data(), static_cast<int>(buffer_.size()));
    } else {
      do {
        n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
      } while (n < 0 && errno == EINTR);
    }
    if (n <= 0) {
      broken_ = n < 0;
      return false;
    }
    filled_ = static_cast<size_t>(n);
    return true;
  }

  socket_t sock_;
  SSL* ssl_;
  int readMillis_;
  int writeMillis_;
  const ConnectionLimits& limits_;
  std::function<bool()> crowded_;
  std::chrono::steady_clock::time_point requestStart_ = std::chrono::steady_clock::now();
  size_t remaining_ = 0;
  const char* cutOff_ = nullptr;
  bool overBudget_ = false;
  bool broken_ = false;
  std::array<char, 4096> buffer_{};
  size_t offset_ = 0;
  size_t filled_ = 0;
};

void PrepareAcceptedSocket(socket_t sock, int readMillis, int writeMillis) {
  int yes = 1;
  // Without TCP_NODELAY a kept-alive connection waits on delayed ACKs for every reply.
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
  // Bound the blocking calls of a TLS handshake and of a partly arrived TLS record.
  timeval receive{readMillis / 1000, (readMillis % 1000) * 1000};
  timeval send{writeMillis / 1000, (writeMillis % 1000) * 1000};
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof(receive));
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof(send));
}

void CloseSocket(socket_t sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

/// The connections open per source address.
class AddressCounter {
 public:
  explicit AddressCounter(size_t maxPerAddress) : max_(maxPerAddress) {}

  /// Counts one more connection of `address`; false (and nothing counted) beyond the cap.
  bool Acquire(const std::string& address) {
    std::lock_guard lock(mutex_);
    size_t& open = open_[address];
    if (open >= max_) {
      if (open == 0) open_.erase(address);
      return false;
    }
    ++open;
    return true;
  }

  void Release(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(address);
    if (it != open_.end() && --it->second == 0) open_.erase(it);
  }

 private:
  const size_t max_;
  std::mutex mutex_;
  std::unordered_map<std::string, size_t> open_;
};

std::string PeerAddress(socket_t sock) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  std::string ip;
  int port = 0;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) Address(address, length, ip, port);
  return ip;
}

// A refusal the peer can read; best effort, the connection closes either way.
void SendBusy(socket_t sock) {
  static constexpr char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)::send(sock, kBusy, sizeof(kBusy) - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

template <class Base>
class BoundedServer final : public Base {
 public:
  template <class... Args>
  explicit BoundedServer(const ConnectionLimits& limits, Args&&... args)
      : Base(std::forward<Args>(args)...), limits_(limits), perAddress_(limits.maxConnectionsPerAddress) {
    this->new_task_queue = [this] {
      auto* pool = new ConnectionPool(limits_.maxConnections);
      pool_.store(pool);
      return pool;
    };
  }

  void WidenBacklog() { ::listen(this->svr_sock_, kListenBacklog); }

 private:
  static constexpr bool kTls = std::is_same_v<Base, httplib::SSLServer>;

  bool Stopping() const { return this->svr_sock_ == INVALID_SOCKET; }
  // Runs on a thread of the pool, which lives as long as the server listens.
  bool Crowded() const {
    const ConnectionPool* pool = pool_.load();
    return pool != nullptr && pool->Crowded();
  }

  bool process_and_close_socket(socket_t sock) override {
    const std::string peer = PeerAddress(sock);
    if (!perAddress_.Acquire(peer)) {
      if constexpr (!kTls) SendBusy(sock);
      CloseSocket(sock);
      Report(peer, "the address has as many connections open as it may");
      return false;
    }
    const bool ok = Serve(sock, peer);
    perAddress_.Release(peer);
    return ok;
  }

  // The handshake under the same deadline as a request: a peer trickling its hello a byte at a
  // time would otherwise hold the thread, each read well inside the read timeout.
  bool AcceptTls(SSL* ssl, socket_t sock, const char*& cutOff) const {
    using std::chrono::milliseconds;
    const int flags = ::fcntl(sock, F_GETFL, 0);
    if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) return false;
    const auto start = std::chrono::steady_clock::now();
    bool accepted = false;
    for (;;) {
      const int result = SSL_accept(ssl);
      if (result == 1) {
        accepted = true;
        break;
      }
      const int error = SSL_get_error(ssl, result);
      const short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      if (events == 0) break;
      const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent >= limits_.requestDeadline) {
        cutOff = "the TLS handshake did not finish within the request deadline";
        break;
      }
      if (spent >= limits_.graceWhenCrowded && Crowded()) {
        cutOff = "the TLS handshake was still going on while other connections waited";
        break;
      }
      const auto slice = std::min(milliseconds(kStopCheckMillis), limits_.requestDeadline - spent);
      (void)WaitFor(sock, events, static_cast<int>(std::max<int64_t>(1, slice.count())));
    }
    return ::fcntl(sock, F_SETFL, flags) == 0 && accepted;
  }

  // Replaces the library's connection loop: the same keep-alive rules, with the byte budget, the
  // request deadline, and a wait for the next request that ends when the server stops or when
  // other connections need the thread.
  void Report(const std::string& peer, const char* why) const {
    if (limits_.onShed) limits_.onShed(peer, why);
  }

  bool Serve(socket_t sock, const std::string& peer) {
    const int readMillis = Millis(this->read_timeout_sec_, this->read_timeout_usec_);
    const int writeMillis = Millis(this->write_timeout_sec_, this->write_timeout_usec_);
    PrepareAcceptedSocket(sock, readMillis, writeMillis);

    SSL* ssl = nullptr;
    if constexpr (kTls) {
      ssl = SSL_new(this->ssl_context());
      const char* cutOff = nullptr;
      if (!ssl || SSL_set_fd(ssl, sock) != 1 || !AcceptTls(ssl, sock, cutOff)) {
        if (cutOff != nullptr) Report(peer, cutOff);
        if (ssl) SSL_free(ssl);
        ERR_clear_error();
        CloseSocket(sock);
        return false;
      }
    }

    BudgetedStream stream(sock, ssl, readMillis, writeMillis, limits_, [this] { return Crowded(); });
    bool ok = false;
    const int idleMillis = static_cast<int>(this->keep_alive_timeout_sec_ * 1000);
    for (size_t left = this->keep_alive_max_count_; left > 0; --left) {
      if (!stream.WaitForRequest(idleMillis, [this] { return Stopping(); })) break;
      stream.StartRequest();
      bool closed = false;
      ok = this->process_request(stream, left == 1, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
      if (!ok || closed || stream.OverBudget() || stream.Broken()) break;
    }
    if (const char* why = stream.CutOffReason()) Report(peer, why);

    if (ssl) {
      if (!stream.Broken()) SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
    }
    CloseSocket(sock);
    return ok;
  }

  const ConnectionLimits limits_;
  AddressCounter perAddress_;
  std::atomic<ConnectionPool*> pool_{nullptr};
};

}  // namespace

std::unique_ptr<httplib::Server> MakeBoundedServer(const ConnectionLimits& limits) {
  return std::make_unique<BoundedServer<httplib::Server>>(limits);
}

std::unique_ptr<httplib::Server> MakeBoundedTlsServer(const std::string& certFile, const std::string& keyFile,
                                                      const ConnectionLimits& limits) {
  return std::make_unique<BoundedServer<httplib::SSLServer>>(limits, certFile.c_str(), keyFile.c_str());
}

void WidenListenBacklog(httplib::Server& server) {
  if (auto* tls = dynamic_cast<BoundedServer<httplib::SSLServer>*>(&server)) {
    tls->WidenBacklog();
  } else if (auto* plain = dynamic_cast<BoundedServer<httplib::Server>*>(&server)) {
    plain->WidenBacklog();
  }
}

}  // namespace skiprock::registry
