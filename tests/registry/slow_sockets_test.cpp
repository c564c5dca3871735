// The registry under slow sockets: peers that trickle their requests a byte at a time must not keep
// an honest client's get_server from being answered. Every loop here is bounded in time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "platform/engine/log.h"
#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

/// A TCP connection from `source` (a loopback address) to the registry, or -1.
int Connect(const char* source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

/// True when the registry has closed `fd` (or answered on it: a refusal ends the connection too).
bool ClosedByPeer(int fd) {
  pollfd entry{fd, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
}

/// Connections that send a request one byte at a time and never finish it.
class Tricklers {
 public:
  Tricklers(int port, const std::vector<std::string>& sources, int perSource) {
    for (const std::string& source : sources) {
      for (int i = 0; i < perSource; ++i) fds_.push_back(Connect(source.c_str(), port));
    }
  }
  ~Tricklers() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  /// One more byte on every connection still open.
  void Trickle() {
    static const std::string kRequest = "GET /api/util/get_server HTTP/1.1\r\nHost: registry\r\nX-Slow: ";
    for (int fd : fds_) {
      if (fd < 0) continue;
      const char byte = sent_ < kRequest.size() ? kRequest[sent_] : 'x';
      (void)::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ++sent_;
  }
  size_t StillOpen() const {
    size_t open = 0;
    for (int fd : fds_) open += fd >= 0 && !ClosedByPeer(fd);
    return open;
  }

 private:
  std::vector<int> fds_;
  size_t sent_ = 0;
};

class SlowSocketsTest : public RegistryFixture {
 protected:
  void SetUp() override {
    RegistryOptions options = Options();
    options.maxConnections = 16;
    options.maxConnectionsPerAddress = 8;
    options.requestDeadline = 1500ms;
    StartRegistry(std::move(options));
  }

  /// Trickles for `span`, one byte every 100 ms; on the way, once `after` has passed, asks for a
  /// server on a fresh connection from 127.0.0.1. Returns whether the honest request was answered.
  bool AnsweredWhileTrickling(Tricklers& slow, std::chrono::milliseconds after, std::chrono::milliseconds span) {
    const auto start = SteadyClock::now();
    std::thread honest;
    bool answered = false;
    bool asked = false;
    while (SteadyClock::now() - start < span) {
      slow.Trickle();
      if (!asked && SteadyClock::now() - start >= after) {
        asked = true;
        honest = std::thread([&] {
          httplib::Client fresh("127.0.0.1", service->Port());
          fresh.set_connection_timeout(3s);
          fresh.set_read_timeout(3s);
          auto result = fresh.Get("/api/util/get_server");
          answered = result && result->status == 200;
        });
      }
      std::this_thread::sleep_for(100ms);
    }
    if (honest.joinable()) honest.join();
    return answered;
  }
};

TEST_F(SlowSocketsTest, OneAddressGetsNoMoreThanItsShareOfConnections) {
  engine::LogCapture log;
  Tricklers slow(service->Port(), {"127.0.1.1"}, 12);
  slow.Trickle();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(slow.StillOpen(), 8u) << "the four beyond the cap are refused at once";
  EXPECT_EQ(
      log.Count(engine::LogLevel::Warning,
                "connection from 127.0.1.1 closed: the address has as many connections open as it may", "registry"),
      1u)
      << "said once, not once per refusal";
}

TEST_F(SlowSocketsTest, AWholeRequestMustArriveWithinItsDeadline) {
  Tricklers slow(service->Port(), {"127.0.1.1"}, 2);
  const auto start = SteadyClock::now();
  while (slow.StillOpen() > 0 && SteadyClock::now() - start < 5s) {
    slow.Trickle();
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(slow.StillOpen(), 0u) << "a byte every 100 ms never times a read out, the deadline ends it";
  EXPECT_LT(SteadyClock::now() - start, 3s);
}

TEST_F(SlowSocketsTest, AnHonestRequestIsAnsweredWhileSlowSocketsHoldEveryThread) {
  // 24 slow connections from four addresses, within the per-address cap, over 16 threads.
  Tricklers slow(service->Port(), {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"}, 6);
  EXPECT_TRUE(AnsweredWhileTrickling(slow, 500ms, 4500ms));
}

TEST(SlowTlsHandshake, AHelloTrickledAByteAtATimeEndsAtTheDeadline) {
  testing::SelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.ok);
  RegistryOptions options;
  options.port = 0;
  options.certFile = certificate.certFile;
  options.keyFile = certificate.keyFile;
  options.requestDeadline = 1500ms;
  RegistryService service(options);
  ASSERT_FALSE(service.Start());

  const int fd = Connect("127.0.0.1", service.Port());
  ASSERT_GE(fd, 0);
  // A handshake record that announces 512 bytes, then delivers them one every 100 ms: every read
  // returns well inside the read timeout.
  const unsigned char header[] = {0x16, 0x03, 0x01, 0x02, 0x00};
  ASSERT_EQ(::send(fd, header, sizeof(header), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(header)));
  const auto start = SteadyClock::now();
  bool closed = false;
  while (!closed && SteadyClock::now() - start < 5s) {
    const unsigned char byte = 0x01;
    (void)::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    std::this_thread::sleep_for(100ms);
    closed = ClosedByPeer(fd);
  }
  ::close(fd);
  EXPECT_TRUE(closed);
  EXPECT_LT(SteadyClock::now() - start, 3s);
}

}  // namespace
}  // namespace skiprock::registry
