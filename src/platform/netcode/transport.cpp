/*
 * Maps each disconnect reason to a string literal, which callers need not free.
 */
#include "platform/netcode/transport.h"

namespace skiprock::net {

const char* ToString(DisconnectReason reason) {
  switch (reason) {
    case DisconnectReason::ClosedByPeer: return "closed by peer";
    case DisconnectReason::ClosedLocally: return "closed locally";
    case DisconnectReason::TimedOut: return "timed out";
    case DisconnectReason::ConnectFailed: return "connect failed";
  }
  // Reached only by a value that matches no enumerator.
  return "unknown";
}

}  // namespace skiprock::net
