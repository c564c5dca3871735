#pragma once
// Traffic of one connection as the layer counts it.
#include <array>
#include <cstddef>
#include <cstdint>

namespace skiprock::net {

struct NetworkCounters {
  uint64_t bytesIn = 0;      ///< transport message bytes received (as they came, compressed or not)
  uint64_t bytesOut = 0;     ///< transport message bytes sent
  uint64_t messagesIn = 0;   ///< layer messages received
  uint64_t messagesOut = 0;  ///< layer messages sent
  uint64_t dropped = 0;      ///< layer messages dropped: malformed or not allowed, or not sent
  uint64_t unsent = 0;       ///< of those, messages the transport would not take

  NetworkCounters& operator+=(const NetworkCounters& o) {
    bytesIn += o.bytesIn;
    bytesOut += o.bytesOut;
    messagesIn += o.messagesIn;
    messagesOut += o.messagesOut;
    dropped += o.dropped;
    unsent += o.unsent;
    return *this;
  }
};

/// Why the server refused a connection (the client hears the reason's text).
enum class RefusalReason : uint8_t {
  ProtocolVersion,     ///< the client speaks another protocol version
  ConnectionData,      ///< its connect request carries too much
  NotApproved,         ///< the game's approval callback said no
  ApprovalTimeout,     ///< it did not ask, or was not answered, in time
  Misbehaving,         ///< too many malformed messages, or a broken compressed stream
  UnknownResumeToken,  ///< its resume token names no session
  JoinToken,           ///< the join check said no
};
inline constexpr size_t kRefusalReasons = 7;

/// A short name for each reason, fit for a metrics label.
inline const char* RefusalReasonName(RefusalReason reason) {
  switch (reason) {
    case RefusalReason::ProtocolVersion: return "protocol_version";
    case RefusalReason::ConnectionData: return "connection_data";
    case RefusalReason::NotApproved: return "not_approved";
    case RefusalReason::ApprovalTimeout: return "approval_timeout";
    case RefusalReason::Misbehaving: return "misbehaving";
    case RefusalReason::UnknownResumeToken: return "resume_token";
    case RefusalReason::JoinToken: return "join_token";
  }
  return "other";
}

}  // namespace skiprock::net
