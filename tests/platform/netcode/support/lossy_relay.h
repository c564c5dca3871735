/*
 * Carries datagrams between a client and a server through two non-blocking sockets, one facing
 * each side, and a queue sorted by delivery time. Pump() first drains both sockets into Carry(),
 * which either counts a datagram as lost or queues it with a random due time, and then sends what
 * has come due. There is no thread, so a datagram moves only inside a Pump() call. The client's
 * address is taken from its latest datagram, so nothing can go back to it before it has sent one.
 */
#pragma once
// A bad link between two real UDP sockets on 127.0.0.1, for tests: the relay listens on one port
// for a client and forwards to a server's port, losing and delaying datagrams each way (seeded).
// Pump() moves what is due; call it as often as the transports are polled.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace skiprock::net::testing {

class LossyRelay {
 public:
  LossyRelay(uint16_t serverPort, double latency, double jitter, double loss, uint64_t seed = 7)
      : latency_(latency), jitter_(jitter), loss_(loss), random_(seed) {
    clientSide_ = Bind(&port_);
    uint16_t unused = 0;
    serverSide_ = Bind(&unused);
    // The server-side socket is connected to this address, so Pump() can use plain send and recv
    // on it, and it receives datagrams from the server's port only.
    server_.sin_family = AF_INET;
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server_.sin_port = htons(serverPort);
    ::connect(serverSide_, reinterpret_cast<const sockaddr*>(&server_), sizeof server_);
  }
  ~LossyRelay() {
    ::close(clientSide_);
    ::close(serverSide_);
  }
  LossyRelay(const LossyRelay&) = delete;
  LossyRelay& operator=(const LossyRelay&) = delete;

  /// Where the client connects.
  uint16_t port() const { return port_; }
  uint64_t lost() const { return lost_; }

  void Pump() {
    uint8_t buffer[2048];
    for (;;) {
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = ::recvfrom(clientSide_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) break;
      client_ = from;
      haveClient_ = true;
      Carry(true, buffer, static_cast<size_t>(n));
    }
    for (;;) {
      const ssize_t n = ::recv(serverSide_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      Carry(false, buffer, static_cast<size_t>(n));
    }
    const double now = Now();
    while (!due_.empty() && due_.begin()->first <= now) {
      auto& [toServer, bytes] = due_.begin()->second;
      if (toServer) {
        ::send(serverSide_, bytes.data(), bytes.size(), 0);
      } else if (haveClient_) {
        ::sendto(clientSide_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client_),
                 sizeof client_);
      }
      due_.erase(due_.begin());
    }
  }

 private:
  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  static int Bind(uint16_t* port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so the kernel picks a free one, and getsockname below reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    ::fcntl(s, F_SETFL, O_NONBLOCK);
    return s;
  }
  void Carry(bool toServer, const uint8_t* data, size_t size) {
    // The draw is below 1 and the comparison strict, so a loss of 0 drops nothing and a loss of 1
    // drops each datagram.
    if (unit_(random_) < loss_) {
      ++lost_;
      return;
    }
    // Times are in seconds: latency 0.05 with jitter 0.02 gives a delay from 0.05 up to 0.07. A
    // later datagram can draw a shorter delay and overtake an earlier one.
    due_.emplace(Now() + latency_ + unit_(random_) * jitter_,
                 std::make_pair(toServer, std::vector<uint8_t>(data, data + size)));
  }

  double latency_, jitter_, loss_;
  std::mt19937_64 random_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  int clientSide_ = -1, serverSide_ = -1;
  uint16_t port_ = 0;
  sockaddr_in server_{}, client_{};
  bool haveClient_ = false;
  uint64_t lost_ = 0;
  std::multimap<double, std::pair<bool, std::vector<uint8_t>>> due_;
};

}  // namespace skiprock::net::testing
