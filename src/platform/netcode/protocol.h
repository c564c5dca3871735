#pragma once
// The layer's own framing (written down in docs/PROTOCOL.md). A transport message ("packet")
// holds one or more layer messages back to back:
//
//   message = type (u8) · body length (varint) · body
//
// Object ids, client ids and counts are unsigned LEB128 varints; everything else is little-endian
// in the encodings of wire.h.
#include <cstddef>
#include <cstdint>

namespace skiprock::net::protocol {

enum class MessageType : uint8_t {
  ConnectRequest = 1,  ///< client → server: protocol version (u32), connection data (varint length, bytes)
  Approved = 2,        ///< server → client: the client's id (varint)
  Refused = 3,         ///< server → client: reason (string)
  SyncDone = 4,        ///< server → client: the objects that existed were all spawned
  Spawn = 5,           ///< server → client: object id, template id (u32), owner (varint), flags (u8),
                       ///< position (vec3), rotation (f32), behaviour count (u8), per behaviour:
                       ///< state length (varint) and the fields' states in declaration order
  Despawn = 6,         ///< server → client: object id
  Delta = 7,           ///< server → client: object id, behaviour (u8), then (field u8, value)...
  ListChange = 8,      ///< server → client: object id, behaviour (u8), field (u8), change
  ServerRpc = 9,       ///< client → server: object id, behaviour (u8), call id (u32), arguments
  ClientRpc = 10,      ///< server → client: object id, behaviour (u8), call id (u32), arguments
};
constexpr uint8_t kFirstMessageType = 1;
constexpr uint8_t kLastMessageType = 10;

/// Spawn flags.
constexpr uint8_t kSpawnFlagPlayer = 1 << 0;

/// Largest packet the layer builds or accepts.
constexpr size_t kMaxPacketBytes = 64 * 1024;
/// Largest single message the layer builds or accepts.
constexpr size_t kMaxMessageBytes = kMaxPacketBytes - 8;
/// Largest connection data a client may send with its connect.
constexpr size_t kMaxConnectionDataBytes = 4 * 1024;
/// Objects a client holds copies of at once; a server asking for more is refused (a match has a
/// few hundred at most).
constexpr size_t kMaxSpawnedCopies = 16 * 1024;
/// Replicated components per object and fields per component are addressed by one byte.
constexpr size_t kMaxBehavioursPerObject = 255;
constexpr size_t kMaxFieldsPerBehaviour = 255;

}  // namespace skiprock::net::protocol
