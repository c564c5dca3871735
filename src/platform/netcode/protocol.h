#pragma once
// The layer's own framing (written down in docs/PROTOCOL.md; the message structs are in
// messages.h). A transport message ("packet") holds one or more layer messages back to back:
//
//   message = type (u8) · body length (varint) · body
//
// Object ids, client ids and counts are unsigned LEB128 varints; everything else is little-endian
// in the encodings of wire.h.
#include <cstddef>
#include <cstdint>

namespace skiprock::net::protocol {

/// Peers of another version are refused. 2: object updates, learned call indexes; 3: one
/// compressed stream per connection; 4: the connect request's optional members, the approval's
/// resume token, a second stream from the server shared by its clients.
constexpr uint32_t kVersion = 4;

enum class MessageType : uint8_t {
  ConnectRequest = 1,  ///< client → server
  Approved = 2,        ///< server → client
  Refused = 3,         ///< server → client
  SyncDone = 4,        ///< server → client: the objects that existed were all spawned
  Spawn = 5,           ///< server → client
  Despawn = 6,         ///< server → client
  Update = 7,          ///< server → client: records of objects' value, list and call items
  Calls = 8,           ///< client → server: records of objects' server calls
  CallIndex = 9,       ///< either way: from now on a one-byte index names a call id
};
constexpr uint8_t kFirstMessageType = 1;
constexpr uint8_t kLastMessageType = 9;

/// What an item of an Update or Calls message carries (the top two bits of its first byte).
enum class ItemKind : uint8_t { Values = 0, List = 1, Call = 2 };
/// The low six bits of an item's first byte hold the behaviour index; this value says it follows.
constexpr uint8_t kBehaviourFollows = 63;
/// A call item whose index is this carries the 32-bit call id itself.
constexpr uint8_t kCallIdFollows = 255;
/// Indexes a connection can learn (0 .. 254).
constexpr size_t kCallIndexes = 255;
/// Indexes below this may ride in an item's first byte (calls on behaviour 0).
constexpr int16_t kHeadCallIndexes = 63;

/// A packet whose first byte is this is compressed: this byte, then the next piece of the
/// connection's one zstd stream, which ends with the packet (flushed). A connection compresses only
/// once it knows its peer speaks this version (a server after the connect request, a client
/// after its approval), so an older peer can still read its refusal.
constexpr uint8_t kCompressedPacket = 0xC5;
/// A packet whose first byte is one of these is the next piece of the server's shared stream: one
/// zstd stream that every client in step with it reads, so a send's packet for all of them is
/// compressed once. The second marker starts the stream afresh (the receiver drops what it held of
/// it); a client reads a piece only after such a start. Only a server sends them.
constexpr uint8_t kSharedStreamPiece = 0xC6;
constexpr uint8_t kSharedStreamStart = 0xC7;

/// Spawn flags.
constexpr uint8_t kSpawnFlagPlayer = 1 << 0;

/// Largest packet the layer builds or accepts.
constexpr size_t kMaxPacketBytes = 64 * 1024;
/// Largest single message the layer builds or accepts.
constexpr size_t kMaxMessageBytes = kMaxPacketBytes - 8;
/// Largest connection data a client may send with its connect.
constexpr size_t kMaxConnectionDataBytes = 4 * 1024;
/// The optional members of a connect request (tag u8 · length varint · value, each tag at most
/// once, in any order, after the connection data). A tag this version does not know is skipped,
/// so a later one can add members without confusing this reader.
enum class RequestMember : uint8_t {
  ResumeToken = 1,  ///< 16 bytes: the session to take up again
  JoinToken = 2,    ///< 1 .. kMaxJoinTokenBytes bytes, as the registry issued it
  DisplayName = 3,  ///< 1 .. kMaxDisplayNameBytes bytes of UTF-8, no control characters
  Spectator = 4,    ///< 1 byte, 0 or 1
};
constexpr size_t kResumeTokenBytes = 16;
constexpr size_t kMaxJoinTokenBytes = 512;
constexpr size_t kMaxDisplayNameBytes = 64;
/// Members a connect request may carry, known or not.
constexpr size_t kMaxRequestMembers = 16;

/// Objects a client holds copies of at once; a server asking for more is refused (a match has a
/// few hundred at most).
constexpr size_t kMaxSpawnedCopies = 16 * 1024;
/// Replicated components per object are addressed by one byte; a values item names its variables
/// by a 64-bit mask.
constexpr size_t kMaxBehavioursPerObject = 255;
constexpr size_t kMaxFieldsPerBehaviour = 64;

}  // namespace skiprock::net::protocol
