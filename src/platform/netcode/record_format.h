#pragma once
// Every byte of the records of an Update or Calls message, in one place. A record is one object's
// items; an item is one values, list or call change of one of its components:
//
//   record = object id difference (zigzag varint) · item count (u8, 1..255) · items
//   item   = head (u8: kind in the top two bits, behaviour index in the low six)
//            · [behaviour index (u8) when the low six bits are 63] · body length (varint) · body
//
// A call on behaviour 0 whose learned index is below 63 carries the index in the head's low bits
// (kind bits 11) and its arguments as the body: the short call item, the usual one.
//
// The structs (RecordHead, Item and the item bodies) read and write every form through their one
// Serialize. Beside them are the few forms the hot paths write and read straight off a pointer
// (a record about the next object, a short call item, a message's length, a short blob) and
// RecordReader, the receive loop's walk; tests/platform/netcode/record_format_test.cpp holds each
// of them to the Serialize of its struct, both ways.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/netcode/protocol.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"
#include "platform/netcode/wire_stream.h"

namespace skiprock::net::msg {

using protocol::ItemKind;

// ---------------------------------------------------------------- the layout

/// An item's head: the kind in the top two bits, the behaviour index (or a short call's index) in
/// the low six.
inline constexpr unsigned kKindShift = 6;
inline constexpr uint8_t kLowBits = 0x3F;
/// The kind bits of a short call item.
inline constexpr uint8_t kShortCallKind = 3;
/// A length or id difference below this takes one byte (a varint's single-byte form).
inline constexpr uint32_t kOneByteVarint = 0x80;
/// The most bytes a record head takes: a 64-bit zigzag varint and the item count.
inline constexpr size_t kMaxRecordHeadBytes = Writer::kMaxVarU64Bytes + 1;
/// The most bytes an item's head and length take (before its body): the head, the behaviour
/// index, a length of up to three varint bytes.
inline constexpr size_t kMaxItemHeadBytes = 5;
/// The most bytes a message's length takes: every message is below 2^21 bytes.
inline constexpr size_t kMessageLengthRoom = 3;
static_assert(protocol::kMaxMessageBytes < (size_t{1} << (7 * kMessageLengthRoom)));

constexpr uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
constexpr int64_t Unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

constexpr uint8_t ItemHead(ItemKind kind, uint8_t behaviour) {
  return static_cast<uint8_t>(static_cast<uint8_t>(kind) << kKindShift) |
         (behaviour < protocol::kBehaviourFollows ? behaviour : protocol::kBehaviourFollows);
}
constexpr uint8_t ShortCallHead(uint8_t index) { return static_cast<uint8_t>(kShortCallKind << kKindShift | index); }
constexpr bool IsShortCallHead(uint8_t head) { return (head >> kKindShift) == kShortCallKind; }

// ---------------------------------------------------------------- the structs, every form

/// The head of one record: the object id as the difference to the previous record's (zigzag
/// varint; the first record's to 0), then the number of items that follow.
struct RecordHead {
  int64_t objectDelta = 0;
  uint8_t items = 0;
  template <class S>
  bool Serialize(S& s) {
    uint64_t zigzag = Zigzag(objectDelta);
    if (!s.VarU64(zigzag)) return false;
    objectDelta = Unzigzag(zigzag);
    return s.U8(items) && s.Expect(items > 0);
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
    uint8_t head = headIndex >= 0 ? ShortCallHead(static_cast<uint8_t>(headIndex)) : ItemHead(kind, behaviour);
    if (!s.U8(head)) return false;
    if (IsShortCallHead(head)) {
      kind = ItemKind::Call;
      behaviour = 0;
      headIndex = head & kLowBits;
      if (!s.Expect(headIndex < protocol::kHeadCallIndexes)) return false;
      return s.Blob(body);
    }
    kind = static_cast<ItemKind>(head >> kKindShift);
    if ((head & kLowBits) == protocol::kBehaviourFollows) {
      if (!(s.U8(behaviour) && s.Expect(behaviour >= protocol::kBehaviourFollows))) return false;
    } else {
      behaviour = head & kLowBits;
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

// ---------------------------------------------------------------- the hot forms

/// A record about the object right after the previous record's: the difference 1 (zigzag 2) and
/// the count, two bytes.
inline constexpr size_t kNextRecordHeadBytes = 2;
inline uint8_t* PutNextRecordHead(uint8_t* p, uint8_t items) {
  p[0] = static_cast<uint8_t>(Zigzag(1));
  p[1] = items;
  return p + kNextRecordHeadBytes;
}
/// Where the item count sits in a record head of kNextRecordHeadBytes.
inline constexpr size_t kNextRecordCountAt = 1;

/// Whether a call goes as a short call item: on behaviour 0, its index in the head, its
/// arguments' length in one byte.
constexpr bool IsShortCall(uint8_t behaviour, uint8_t index, size_t argsSize) {
  return behaviour == 0 && index < protocol::kHeadCallIndexes && argsSize < kOneByteVarint;
}
/// A short call item's head and length (`head` from ShortCallHead), two bytes; the `argsSize`
/// bytes of arguments follow.
inline constexpr size_t kShortCallItemHeadBytes = 2;
inline uint8_t* PutShortCallItem(uint8_t* p, uint8_t head, size_t argsSize) {
  p[0] = head;
  p[1] = static_cast<uint8_t>(argsSize);
  return p + kShortCallItemHeadBytes;
}

/// A call item in whatever form it takes, written up to its arguments; returns the room for them.
inline uint8_t* WriteCallItem(Writer& w, uint8_t behaviour, uint8_t index, uint32_t callId, size_t argsSize) {
  if (IsShortCall(behaviour, index, argsSize)) [[likely]]
    return PutShortCallItem(w.AppendRoom(kShortCallItemHeadBytes + argsSize), ShortCallHead(index), argsSize);
  if (behaviour == 0 && index < protocol::kHeadCallIndexes) {
    // The index in the head, a longer length.
    w.WriteU8(ShortCallHead(index));
    w.WriteVarU32(static_cast<uint32_t>(argsSize));
    return w.AppendRoom(argsSize);
  }
  // The body is a CallItem: the index (and the id past 254 of them), then the arguments.
  const size_t body = 1 + (index == protocol::kCallIdFollows ? 4 : 0) + argsSize;
  w.WriteU8(ItemHead(ItemKind::Call, behaviour));
  if (behaviour >= protocol::kBehaviourFollows) w.WriteU8(behaviour);
  w.WriteVarU32(static_cast<uint32_t>(body));
  w.WriteU8(index);
  if (index == protocol::kCallIdFollows) w.WriteU32(callId);
  return w.AppendRoom(argsSize);
}

/// Puts a message's length in the kMessageLengthRoom bytes kept in front of its body, which runs
/// from `bodyStart` to the end of `w`, and closes the gap a shorter length leaves.
inline void PutMessageLength(Writer& w, size_t bodyStart) {
  const size_t bodySize = w.size() - bodyStart;
  uint8_t length[Writer::kMaxVarU64Bytes];
  const size_t lengthSize = Writer::PutVarU64(length, bodySize);
  const std::span<uint8_t> bytes = w.MutableBytes();
  uint8_t* room = bytes.data() + bodyStart - kMessageLengthRoom;
  std::memcpy(room, length, lengthSize);
  if (lengthSize < kMessageLengthRoom) {
    std::memmove(room + lengthSize, bytes.data() + bodyStart, bodySize);
    w.Truncate(bytes.size() - (kMessageLengthRoom - lengthSize));
  }
}

/// A blob at the front of `bytes` whose length takes one byte (a call's arguments, usually);
/// false for any other (Reader::ReadBlob reads every form).
inline bool ReadShortBlob(std::span<const uint8_t> bytes, std::span<const uint8_t>& blob) {
  if (bytes.empty() || bytes[0] >= kOneByteVarint || bytes.size() <= bytes[0]) return false;
  blob = bytes.subspan(1, bytes[0]);
  return true;
}

// ---------------------------------------------------------------- the receive walk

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
    const int64_t delta = Unzigzag(zigzag);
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
    if (IsShortCallHead(head)) {
      item.kind = ItemKind::Call;
      item.behaviour = 0;
      item.headIndex = static_cast<int16_t>(head & kLowBits);
      return item.headIndex < protocol::kHeadCallIndexes && Blob(item.body);
    }
    item.kind = static_cast<ItemKind>(head >> kKindShift);
    item.headIndex = -1;
    if ((head & kLowBits) == protocol::kBehaviourFollows) {
      if (p_ == end_ || *p_ < protocol::kBehaviourFollows) return false;
      item.behaviour = *p_++;
    } else {
      item.behaviour = head & kLowBits;
    }
    return Blob(item.body) && !item.body.empty();
  }
  bool Blob(std::span<const uint8_t>& body) {
    uint32_t length = 0;
    if (p_ != end_ && *p_ < kOneByteVarint) [[likely]] {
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
    if (p_ != end_ && *p_ < kOneByteVarint) [[likely]] {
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
