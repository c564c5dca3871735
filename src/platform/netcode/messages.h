#pragma once
// Every message of the layer's protocol as a struct with one Serialize that writes and reads it
// (see wire_stream.h), and the framing around them. The manager, the tests, the fuzz targets and
// the wire meter all build and take apart messages through these.
//
//   Writer packet;
//   msg::Append(packet, msg::Despawn{id});
//   msg::ForEachMessage(packet.bytes(), [](const msg::Frame& f) { ... }) ;
//
// Spans in a decoded message point into the bytes it was decoded from. The records inside Update
// and Calls, with their items, are in record_format.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/record_format.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"
#include "platform/netcode/wire_stream.h"

namespace skiprock::net::msg {

using protocol::MessageType;

/// "spawn", "update", ... (a type outside the protocol is "unknown message").
const char* NameOf(uint8_t type);
/// "a spawn", "an update", ...
const char* NameWithArticle(uint8_t type);

/// One message as it sits in a packet: its type and its body.
struct Frame {
  uint8_t type = 0;
  std::span<const uint8_t> body;
  template <class S>
  bool Serialize(S& s) {
    return s.U8(type) && s.Blob(body) && s.Expect(body.size() <= protocol::kMaxMessageBytes);
  }
};

/// A packet as a piece of its connection's compressed stream (see protocol::kCompressedPacket).
struct CompressedPacket {
  uint32_t plainSize = 0;
  std::span<const uint8_t> piece;
  template <class S>
  bool Serialize(S& s) {
    uint8_t marker = protocol::kCompressedPacket;
    return s.U8(marker) && s.Expect(marker == protocol::kCompressedPacket) && s.VarU32(plainSize) &&
           s.Expect(plainSize > 0 && plainSize <= protocol::kMaxPacketBytes) && s.Rest(piece);
  }
};

/// A packet as a piece of the server's shared stream (see protocol::kSharedStreamPiece).
struct SharedStreamPacket {
  /// The stream starts afresh with this piece.
  bool start = false;
  uint32_t plainSize = 0;
  std::span<const uint8_t> piece;
  template <class S>
  bool Serialize(S& s) {
    uint8_t marker = start ? protocol::kSharedStreamStart : protocol::kSharedStreamPiece;
    if (!s.U8(marker) || !s.Expect(marker == protocol::kSharedStreamStart || marker == protocol::kSharedStreamPiece))
      return false;
    start = marker == protocol::kSharedStreamStart;
    return s.VarU32(plainSize) && s.Expect(plainSize > 0 && plainSize <= protocol::kMaxPacketBytes) && s.Rest(piece);
  }
};

/// What a client asks with: its version, the game's connection data and the optional members
/// (protocol::RequestMember). A reader checks the version first (ReadVersion), so that a client of
/// another layout still gets the mismatch refusal.
struct ConnectRequest {
  static constexpr MessageType kType = MessageType::ConnectRequest;
  ConnectRequest() = default;
  ConnectRequest(uint32_t version, std::span<const uint8_t> data) : protocolVersion(version), connectionData(data) {}
  uint32_t protocolVersion = 0;
  std::span<const uint8_t> connectionData;
  std::optional<ResumeToken> resumeToken;
  std::span<const uint8_t> joinToken;
  std::optional<std::string> displayName;
  bool spectator = false;
  template <class S>
  bool Serialize(S& s) {
    if (!(s.U32(protocolVersion) && s.Blob(connectionData))) return false;
    if constexpr (S::kReading) {
      return ReadMembers(s.reader());
    } else {
      WriteMembers(s.writer());
      return true;
    }
  }
  /// The version alone, from the front of a request body (false when it is shorter than that).
  static bool ReadVersion(std::span<const uint8_t> body, uint32_t& version);

 private:
  bool ReadMembers(Reader& r);
  void WriteMembers(Writer& w) const;
};

/// Whether `name` may be a display name: 1 .. kMaxDisplayNameBytes bytes of valid UTF-8 without
/// control characters.
bool IsDisplayName(std::string_view name);

/// `resumeGraceMs` 0: the server holds no seat for this client when its connection drops (and
/// sends no token).
struct Approved {
  static constexpr MessageType kType = MessageType::Approved;
  Approved() = default;
  explicit Approved(ClientId id, uint32_t graceMs = 0, ResumeToken token = {})
      : clientId(id), resumeGraceMs(graceMs), resumeToken(token) {}
  ClientId clientId = 0;
  uint32_t resumeGraceMs = 0;
  ResumeToken resumeToken{};
  template <class S>
  bool Serialize(S& s) {
    if (!(s.VarU64(clientId) && s.Expect(clientId != kServerClientId) && s.VarU32(resumeGraceMs))) return false;
    if (resumeGraceMs == 0) return s.AtEnd();
    for (uint8_t& b : resumeToken) {
      if (!s.U8(b)) return false;
    }
    return s.AtEnd();
  }
};

struct Refused {
  static constexpr MessageType kType = MessageType::Refused;
  std::optional<std::string> reason;
  template <class S>
  bool Serialize(S& s) {
    return s.String(reason) && s.AtEnd();
  }
};

struct SyncDone {
  static constexpr MessageType kType = MessageType::SyncDone;
  template <class S>
  bool Serialize(S& s) {
    return s.AtEnd();
  }
};

/// A new object with the whole state of each replicated component (its fields' states in order).
struct Spawn {
  static constexpr MessageType kType = MessageType::Spawn;
  NetworkObjectId object = kNoNetworkObject;
  uint32_t templateId = 0;
  ClientId owner = kServerClientId;
  uint8_t flags = 0;
  engine::Vec3 position;
  float rotation = 0.0f;
  std::vector<std::span<const uint8_t>> states;
  template <class S>
  bool Serialize(S& s) {
    uint8_t count = static_cast<uint8_t>(states.size());
    if (!(s.VarU32(object) && s.Expect(object != kNoNetworkObject) && s.U32(templateId) && s.VarU64(owner) &&
          s.U8(flags) && s.Expect((flags & ~protocol::kSpawnFlagPlayer) == 0) && s.Vec3(position) && s.F32(rotation) &&
          s.Expect(states.size() <= protocol::kMaxBehavioursPerObject) && s.U8(count)))
      return false;
    if constexpr (S::kReading) states.resize(count);
    for (auto& state : states) {
      if (!s.Blob(state)) return false;
    }
    return s.AtEnd();
  }
};

struct Despawn {
  static constexpr MessageType kType = MessageType::Despawn;
  NetworkObjectId object = kNoNetworkObject;
  template <class S>
  bool Serialize(S& s) {
    return s.VarU32(object) && s.AtEnd();
  }
};

/// What happened to objects: records back to back, each one object's items (record_format.h). Update
/// goes to clients and may hold every kind of item; Calls goes to the server and holds only calls.
struct ObjectRecords {
  std::span<const uint8_t> records;
  template <class S>
  bool Serialize(S& s) {
    return s.Rest(records) && s.Expect(!records.empty());
  }
};
struct Update : ObjectRecords {
  static constexpr MessageType kType = MessageType::Update;
};
struct Calls : ObjectRecords {
  static constexpr MessageType kType = MessageType::Calls;
};

/// From this message on, `index` names `callId` on this connection, in this direction.
struct CallIndex {
  static constexpr MessageType kType = MessageType::CallIndex;
  uint8_t index = 0;
  uint32_t callId = 0;
  template <class S>
  bool Serialize(S& s) {
    return s.U8(index) && s.Expect(index < protocol::kCallIndexes) && s.U32(callId) && s.AtEnd();
  }
};

// ---------------------------------------------------------------- encoding and decoding

/// Writes `m` into `out` without framing (an item, an item's body). Taken by reference, not
/// copied: a message is often built just before, and copying it back out costs more than writing it.
template <class M>
void Write(Writer& out, M&& m) {
  WriteStream s(out);
  m.Serialize(s);
}

/// Decodes the whole of `bytes` as `m`; false when it is short, long or out of range.
template <class M>
bool Read(std::span<const uint8_t> bytes, M& m) {
  Reader r(bytes);
  ReadStream s(r);
  return m.Serialize(s) && r.ok();
}

/// Writes `m` as one framed message (type, length, body) at the end of `out`.
template <class M>
void Append(Writer& out, M m) {
  Writer body(64);
  Write(body, m);
  out.WriteU8(static_cast<uint8_t>(M::kType));
  out.WriteVarU32(static_cast<uint32_t>(body.size()));
  out.WriteBytes(body.bytes());
}

/// One framed message on its own.
template <class M>
std::vector<uint8_t> Encode(M m) {
  Writer out(64);
  Append(out, std::move(m));
  return out.TakeBytes();
}

/// Calls `visit` with each framed message of a packet, in order; returns the offset where the
/// framing broke (the rest cannot be read), or the packet's size.
template <class F>
size_t ForEachMessage(std::span<const uint8_t> packet, F&& visit) {
  Reader r(packet);
  ReadStream s(r);
  while (r.remaining() > 0) {
    const size_t start = r.position();
    Frame frame;
    if (!frame.Serialize(s)) return start;
    if (!visit(frame, r.position() - start)) return r.position();
  }
  return packet.size();
}

}  // namespace skiprock::net::msg
