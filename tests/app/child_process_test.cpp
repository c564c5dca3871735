// A server asked for port 0 takes one of the kernel's choosing and says which: the port a test or
// the demo reads back is one the server already holds, so nobody can take it in between.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>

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

TEST(ServerOnPortZero, ReportsThePortItHolds) {
  std::string error;
  const std::string log = testing::TempDir() + "server-port-zero.log";
  auto server = ChildProcess::Start({SKIPROCK_BINARY, {"server", "--bind", "127.0.0.1", "--port", "0"}, log}, &error);
  ASSERT_TRUE(server) << error;
  std::optional<int> port;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!port && server->Running() && std::chrono::steady_clock::now() < deadline) {
    WaitForOutput({&*server}, 100);
    for (const std::string& line : server->ReadLines()) {
      if (!port) port = ParseReadyPort(line, "server");
    }
  }
  ASSERT_TRUE(port) << "no READY line";
  EXPECT_TRUE(UdpPortIsTaken(*port)) << *port;
  server->Stop(5.0);
}

}  // namespace
}  // namespace skiprock::app
