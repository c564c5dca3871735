// Ports handed to child processes come from below the kernel's ephemeral range, where no socket
// bound to port 0 can take them between the look and the child's bind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "app/child_process.h"

namespace skiprock::app {
namespace {

TEST(FindFreeUdpPort, GivesABindablePortBelowTheEphemeralRange) {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0;
  int high = 0;
  ASSERT_TRUE(range >> low >> high);
  for (int i = 0; i < 20; ++i) {
    const int port = FindFreeUdpPort();
    ASSERT_GT(port, 0);
    EXPECT_LT(port, low);
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << port;
    close(fd);
  }
}

}  // namespace
}  // namespace skiprock::app
