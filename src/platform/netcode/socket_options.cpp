/*
 * Checks the limits both socket transports share and returns the first one broken as text.
 */
#include "platform/netcode/socket_options.h"

namespace skiprock::net {

std::optional<std::string> SocketOptions::Validate() const {
  if (maxMessageBytes < 1024) return "maxMessageBytes must be at least 1024";
  // Negated ranges, so that NaN is refused too.
  if (!(timeoutSeconds >= 0.5f && timeoutSeconds <= 60.0f)) return "timeoutSeconds must be in [0.5, 60]";
  if (!(shutdownFlushSeconds >= 0.0f && shutdownFlushSeconds <= 5.0f)) return "shutdownFlushSeconds must be in [0, 5]";
  return std::nullopt;
}

}  // namespace skiprock::net
