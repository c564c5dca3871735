#pragma once
// Traffic of one connection as the layer counts it.
#include <cstdint>

namespace skiprock::net {

struct NetworkCounters {
  uint64_t bytesIn = 0;      ///< transport message bytes received (as they came, compressed or not)
  uint64_t bytesOut = 0;     ///< transport message bytes sent
  uint64_t messagesIn = 0;   ///< layer messages received
  uint64_t messagesOut = 0;  ///< layer messages sent
  uint64_t dropped = 0;      ///< layer messages (or packets) dropped as malformed or not allowed

  NetworkCounters& operator+=(const NetworkCounters& o) {
    bytesIn += o.bytesIn;
    bytesOut += o.bytesOut;
    messagesIn += o.messagesIn;
    messagesOut += o.messagesOut;
    dropped += o.dropped;
    return *this;
  }
};

}  // namespace skiprock::net
