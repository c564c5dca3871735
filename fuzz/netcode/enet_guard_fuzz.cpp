// Feeds random datagrams to the ENet fragment guard, which parses every datagram off the socket.
#include <cstddef>
#include <cstdint>

#include "platform/netcode/enet_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skiprock::net::EnetGuard guard(256 * 1024);
  guard.Inspect(std::span<const uint8_t>(data, size));
  return 0;
}
