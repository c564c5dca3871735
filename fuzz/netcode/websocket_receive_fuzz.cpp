// Feeds random bytes, as the frames of an upgraded WebSocket connection, to a server's networking
// layer over the WebSocket transport on 127.0.0.1: the frame reader, the transport's guards and the
// layer's packet reader all see them. The server world lives across inputs; each input is one TCP
// connection that upgrades, writes the input, and closes its sending side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/log.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/websocket_transport.h"

namespace {

using namespace skiprock;

const char kUpgrade[] =
    "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

struct Server {
  Server() : world("server") {
    engine::Log::SetConsole(false);
    net::NetworkManager& n = net::NetworkManager::Of(world);
    net::WebSocketOptions options;
    options.bindAddress = "127.0.0.1";
    n.SetTransport(std::make_unique<net::WebSocketTransport>(options));
    n.settings().port = 0;
    n.StartServer();
    port = n.ListeningPort();
  }
  void Step() { world.Step(1.0f / 60.0f); }
  engine::World world;
  uint16_t port = 0;
};

/// Steps the server until `fd` is readable (or the budget is spent); what is there is read.
bool StepUntilReadable(Server& server, int fd, std::string* read, int budget) {
  for (int i = 0; i < budget; ++i) {
    server.Step();
    pollfd p{fd, POLLIN, 0};
    // Loopback delivers at once: no wait, the next step reads what the last one sent.
    if (::poll(&p, 1, 0) > 0) {
      char buffer[4096];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) return false;  // closed
      if (read != nullptr) read->append(buffer, static_cast<size_t>(n));
      return true;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Server* server = new Server();  // lives for the process: one world, many connections
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server->port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return 0;
  }
  ::send(fd, kUpgrade, sizeof kUpgrade - 1, MSG_NOSIGNAL);
  std::string answer;
  while (answer.find("\r\n\r\n") == std::string::npos && StepUntilReadable(*server, fd, &answer, 2000)) {}
  if (answer.rfind("HTTP/1.1 101", 0) == 0) {
    ::send(fd, data, size, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    // Until the server has read it all and closed (it closes on our end of the stream at the latest).
    std::string rest;
    for (int i = 0; i < 50 && StepUntilReadable(*server, fd, &rest, 2000); ++i) rest.clear();
  }
  ::close(fd);
  server->Step();
  return 0;
}
