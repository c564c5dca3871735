#pragma once
// Every message of the layer's protocol as a struct with one Serialize that writes and reads it
// (see wire_stream.h), and the framing around them. The manager, the tests, the fuzz targets and
// the wire meter all build and take apart messages through these.
//
//   Writer packet;
//   msg::Append(packet, msg::Despawn{id});
//   msg::ForEachMessage(packet.bytes(), [](const msg::Frame& f) { ... }) ;
//
// Spans in a decoded message point into the bytes it was decoded from.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"
#include "platform/netcode/wire_stream.h"

namespace skiprock::net::msg {

using protocol::ItemKind;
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
          s.U8(flags) && s.Expect((flags & ~protocol::kSpawnFlagPlayer) == 0) && s.Vec3(position) &&
          s.F32(rotation) && s.Expect(states.size() <= protocol::kMaxBehavioursPerObject) && s.U8(count)))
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

/// What happened to objects: records back to back, each one object's items (Item below). Update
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

/// The head of one record: the object id as the difference to the previous record's (zigzag
/// varint; the first record's to 0), then the number of items that follow.
struct RecordHead {
  int64_t objectDelta = 0;
  uint8_t items = 0;
  template <class S>
  bool Serialize(S& s) {
    uint64_t zigzag = (static_cast<uint64_t>(objectDelta) << 1) ^ static_cast<uint64_t>(objectDelta >> 63);
    if (!s.VarU64(zigzag)) return false;
    objectDelta = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
    return s.U8(items) && s.Expect(items > 0);
  }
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

/// One item of a record: kind and behaviour in one byte (the behaviour index in a second byte from
/// 63 on), then the body with its length. The kind bits 11 are a call on behaviour 0 whose learned
/// index (below 63) sits in the low bits; its body is the arguments alone.
struct Item {
  ItemKind kind = ItemKind::Values;
  uint8_t behaviour = 0;
  /// A call's index when it came in the head (-1 when the body is a CallItem).
  int16_t headIndex = -1;
  std::span<const uint8_t> body;
  template <class S>
  bool Serialize(S& s) {
    uint8_t head = 0;
    if (headIndex >= 0) {
      head = static_cast<uint8_t>(0xC0 | headIndex);
    } else {
      head = static_cast<uint8_t>(static_cast<uint8_t>(kind) << 6) |
             (behaviour < protocol::kBehaviourFollows ? behaviour : protocol::kBehaviourFollows);
    }
    if (!s.U8(head)) return false;
    if ((head >> 6) == 3) {
      kind = ItemKind::Call;
      behaviour = 0;
      headIndex = head & 0x3F;
      if (!s.Expect(headIndex < protocol::kHeadCallIndexes)) return false;
      return s.Blob(body);
    }
    kind = static_cast<ItemKind>(head >> 6);
    if ((head & 0x3F) == protocol::kBehaviourFollows) {
      if (!(s.U8(behaviour) && s.Expect(behaviour >= protocol::kBehaviourFollows))) return false;
    } else {
      behaviour = head & 0x3F;
    }
    return s.Blob(body) && s.Expect(!body.empty());
  }
};

/// Changed variables of one behaviour: bit i of the mask is field i; the values follow in field
/// order, each in its own encoding.
struct ValuesItem {
  uint64_t mask = 0;
  std::span<const uint8_t> values;
  template <class S>
  bool Serialize(S& s) {
    return s.VarU64(mask) && s.Expect(mask != 0) && s.Rest(values);
  }
};

/// Changes of one list, in order: each is an operation byte and its operands (network_list.h).
struct ListItem {
  uint8_t field = 0;
  std::span<const uint8_t> changes;
  template <class S>
  bool Serialize(S& s) {
    return s.U8(field) && s.Rest(changes) && s.Expect(!changes.empty());
  }
};

/// One remote call: its learned index (or kCallIdFollows and the id), then its arguments.
struct CallItem {
  uint8_t index = 0;
  uint32_t callId = 0;
  std::span<const uint8_t> args;
  template <class S>
  bool Serialize(S& s) {
    return s.U8(index) && (index != protocol::kCallIdFollows || s.U32(callId)) && s.Rest(args);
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

/// Walks the records of an Update or Calls body. Every record's items are decoded (and their
/// framing checked) before any of them is used. The usual one-byte forms are read straight off a
/// pointer, with the walk's state in registers; the longer varints go through Reader, so both
/// take and refuse exactly what Item and RecordHead do.
class RecordReader {
 public:
  /// `before`: the id the first record's delta is to (0 in a message).
  explicit RecordReader(std::span<const uint8_t> records, NetworkObjectId before = kNoNetworkObject)
      : p_(records.data()), end_(records.data() + records.size()), object_(before) {}
  bool AtEnd() const { return p_ == end_; }
  /// The next record: its object id (the previous record's plus its delta), and its items decoded
  /// into the front of `items` (grown as needed; what lies past `count` is stale); `bytes` gets
  /// the items' bytes. False when it does not decode (the records after it cannot be read).
  bool Next(NetworkObjectId& object, std::vector<Item>& items, size_t& count, std::span<const uint8_t>& bytes) {
    uint64_t zigzag = 0;
    if (!VarU64(zigzag) || p_ == end_) return false;
    const uint8_t n = *p_++;
    if (n == 0) return false;
    const int64_t delta = static_cast<int64_t>(zigzag >> 1) ^ -static_cast<int64_t>(zigzag & 1);
    // The sum in unsigned arithmetic, where it cannot overflow: a sum below 1 wraps past every id,
    // and a huge delta either way lands past them too, so one comparison bounds it.
    const uint64_t id = static_cast<uint64_t>(object_) + static_cast<uint64_t>(delta);
    if (id - 1 >= uint64_t{UINT32_MAX}) return false;
    object_ = static_cast<int64_t>(id);
    if (items.size() < n) items.resize(n);
    const uint8_t* const start = p_;
    Item* const out = items.data();
    for (uint8_t i = 0; i < n; ++i) {
      if (!ReadItem(out[i])) return false;
    }
    object = static_cast<NetworkObjectId>(object_);
    count = n;
    bytes = std::span<const uint8_t>(start, static_cast<size_t>(p_ - start));
    return true;
  }

 private:
  bool ReadItem(Item& item) {
    if (p_ == end_) return false;
    const uint8_t head = *p_++;
    if ((head >> 6) == 3) {
      // A call on behaviour 0 with its learned index in the head; its body is the arguments.
      item.kind = ItemKind::Call;
      item.behaviour = 0;
      item.headIndex = static_cast<int16_t>(head & 0x3F);
      return item.headIndex < protocol::kHeadCallIndexes && Blob(item.body);
    }
    item.kind = static_cast<ItemKind>(head >> 6);
    item.headIndex = -1;
    if ((head & 0x3F) == protocol::kBehaviourFollows) {
      if (p_ == end_ || *p_ < protocol::kBehaviourFollows) return false;
      item.behaviour = *p_++;
    } else {
      item.behaviour = head & 0x3F;
    }
    return Blob(item.body) && !item.body.empty();
  }
  bool Blob(std::span<const uint8_t>& body) {
    uint32_t length = 0;
    if (p_ != end_ && *p_ < 0x80) [[likely]] {
      length = *p_++;
    } else if (!Long([&](Reader& r) { return r.ReadVarU32(length); })) {
      return false;
    }
    if (length > static_cast<size_t>(end_ - p_)) return false;
    body = std::span<const uint8_t>(p_, length);
    p_ += length;
    return true;
  }
  bool VarU64(uint64_t& v) {
    if (p_ != end_ && *p_ < 0x80) [[likely]] {
      v = *p_++;
      return true;
    }
    return Long([&](Reader& r) { return r.ReadVarU64(v); });
  }
  /// A value in one of its longer forms, read by Reader from where the walk is.
  template <class F>
  bool Long(F&& read) {
    Reader r(std::span<const uint8_t>(p_, static_cast<size_t>(end_ - p_)));
    if (!read(r)) return false;
    p_ += r.position();
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  /// The id of the last record read (before the first: what its delta is to).
  int64_t object_;
};

/// Calls `visit(object, items)` with each record of an Update or Calls body, `items` being the
/// record's items; false when a record does not decode (the records after it cannot be read).
/// A record's items are all decoded before it is visited.
template <class F>
bool ForEachRecord(std::span<const uint8_t> records, F&& visit) {
  std::vector<Item> items;
  RecordReader reader(records);
  while (!reader.AtEnd()) {
    NetworkObjectId object = kNoNetworkObject;
    size_t count = 0;
    std::span<const uint8_t> bytes;
    if (!reader.Next(object, items, count, bytes)) return false;
    if (!visit(object, bytes)) return true;
  }
  return true;
}

/// Calls `visit` with each item of a record; false when an item does not decode.
template <class F>
bool ForEachItem(std::span<const uint8_t> items, F&& visit) {
  Reader r(items);
  ReadStream s(r);
  while (r.remaining() > 0) {
    Item item;
    if (!item.Serialize(s)) return false;
    if (!visit(item)) return true;
  }
  return r.ok();
}

}  // namespace skiprock::net::msg
