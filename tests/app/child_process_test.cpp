// A server asked for port 0 takes one of the kernel's choosing and says which: the port a test or
// the demo reads back is one the server already holds, so nobody can take it in between; the same
// for its WebSocket door, which takes a free TCP port of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"

namespace skiprock::app {
namespace {

bool UdpPortIsTaken(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  close(fd);
  return taken;
}

bool TcpPortIsListening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return listening;
}

TEST(ServerOnPortZero, ReportsThePortsItHolds) {
  struct Case {
    std::vector<std::string> extra;
    bool webSocket;  // whether a WebSocket door is reported (and listens)
  };
  const Case cases[] = {
      {{}, true},
      // Other doors of the server's own (the fill bots') are not the WebSocket one.
      {{"--ws-port", "0", "--fill-bots", "2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.webSocket ? "with the WebSocket door" : "without it");
    std::string error;
    const std::string log = testing::TempDir() + "server-port-zero.log";
    std::vector<std::string> args{"server", "--bind", "127.0.0.1", "--port", "0"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto server = ChildProcess::Start({SKIPROCK_BINARY, args, log}, &error);
    ASSERT_TRUE(server) << error;
    std::optional<int> port;
    int wsPort = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!port && server->Running() && std::chrono::steady_clock::now() < deadline) {
      WaitForOutput({&*server}, 100);
      for (const std::string& line : server->ReadLines()) {
        if (port) continue;
        port = ParseReadyPort(line, "server");
        if (port) std::sscanf(line.c_str(), "READY server port=%*d ws_port=%d", &wsPort);
      }
    }
    ASSERT_TRUE(port) << "no READY line";
    EXPECT_TRUE(UdpPortIsTaken(*port)) << *port;
    if (c.webSocket) {
      EXPECT_GT(wsPort, 0);
      EXPECT_TRUE(TcpPortIsListening(wsPort)) << wsPort;
    } else {
      EXPECT_EQ(wsPort, 0);
    }
    server->Stop(5.0);
  }
}

}  // namespace
}  // namespace skiprock::app
