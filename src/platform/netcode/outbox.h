#pragma once
// What a peer has to send between two sends, in the order it was made, and how it goes on the
// wire. The send cadence may leave several frames between two sends; at a send the outbox turns
// its log into messages:
//
// - spawns, despawns and the session's own messages stay where they are;
// - everything else about one object that follows in a row (list changes, calls) becomes one
//   object message (Update to clients, Calls to the server) of items: consecutive changes of one
//   list are one list item (consecutive value changes one run), each call one call item with its
//   learned one-byte index;
// - the object's changed variables (last value wins) join its last object message of the send, or
//   a message of their own at the end when nothing else happened to it.
//
// A log entry may be meant for one connection only (its approval and first spawns), and a
// connection approved in the middle of a send interval gets only what was logged after that.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/netcode/call_indexes.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/types.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

/// The changed variables of one object, as values items per behaviour.
struct PendingValues {
  NetworkObjectId object = kNoNetworkObject;
  /// (behaviour index, values item body)
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> behaviours;
};

class Outbox {
 public:
  static constexpr ClientId kEveryone = ~ClientId{0};

  /// A framed message that stands on its own (spawn, despawn, approval...).
  void AddMessage(std::span<const uint8_t> framed, ClientId onlyFor = kEveryone);
  /// The same, placed before the entry at `at` (a spawn goes before what its hooks sent).
  void InsertMessage(size_t at, std::span<const uint8_t> framed);
  /// One list change (operation byte and operands).
  void AddListChange(NetworkObjectId object, uint8_t behaviour, uint8_t field, std::span<const uint8_t> change);
  /// Logs one call and returns the room for its `size` bytes of arguments, which the caller fills
  /// in before anything else is logged. The call is kept as the call item it will be on the wire.
  uint8_t* AddCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, size_t size) {
    // A call like the one logged last joins it: one entry for a run of calls.
    if (joinable_ != kNoEntry) {
      Entry& last = entries_[joinable_];
      if (last.object == object && last.behaviour == behaviour && last.callId == callId) {
        uint8_t* room = WriteCallItem(behaviour, last.callIndex, callId, size);
        last.length = bytes_.size() - last.offset;
        ++last.count;
        return room;
      }
    }
    return AddFirstCall(object, behaviour, callId, size);
  }
  /// Values captured before the object goes (they must precede its despawn).
  void AddValues(NetworkObjectId object, uint8_t behaviour, std::span<const uint8_t> valuesItem);

  /// Where a connection approved now starts (and what follows is kept apart from what was before:
  /// a call does not join a run of calls logged before the mark).
  size_t Mark() {
    joinable_ = kNoEntry;
    return entries_.size();
  }
  bool Empty() const { return entries_.empty(); }
  /// Whether anything is meant for one connection only.
  bool HasPrivate() const { return private_; }

  struct Built {
    /// The messages, back to back (the buffer is reused from one send to the next).
    Writer writer;
    std::span<const uint8_t> bytes() const { return writer.bytes(); }
    /// End offset of each message in `bytes`.
    std::vector<size_t> ends;
    /// Call indexes the messages use.
    CallIndexSet indexes;
  };
  /// The messages for `client` from `from` on, with `values` placed as described above.
  /// `objectType` is Update on a server, Calls on a client.
  void Build(size_t from, ClientId client, protocol::MessageType objectType, std::span<const PendingValues> values,
             Built& out) const;
  /// The call id of an index given by this outbox.
  uint32_t CallIdAt(uint8_t index) const { return indexes_.IdAt(index); }

  /// Forgets the log (after a send); the call indexes stay for the session.
  void ClearLog() {
    entries_.clear();
    bytes_.Clear();
    private_ = false;
    joinable_ = kNoEntry;
  }
  /// Forgets everything (a new session).
  void Reset() {
    ClearLog();
    indexes_.Clear();
  }

 private:
  enum class Kind : uint8_t { Message, List, Call, Values };
  struct Entry {
    Kind kind = Kind::Message;
    NetworkObjectId object = kNoNetworkObject;
    ClientId onlyFor = kEveryone;
    uint8_t behaviour = 0;
    uint8_t field = 0;
    uint8_t callIndex = 0;
    uint32_t callId = 0;
    /// A call: how many calls of `callId` in a row the entry holds (as their call items, encoded).
    uint32_t count = 1;
    /// The entry's bytes in `bytes_`.
    size_t offset = 0;
    size_t length = 0;
  };
  class RecordWriter;
  /// The buffers a Build works in, kept from one send to the next.
  struct Scratch {
    Writer list;
    Writer run;
    std::vector<uint8_t> firstOfRun;
  };
  Entry& Add(Kind kind, std::span<const uint8_t> bytes);
  /// A call that starts an entry of its own.
  uint8_t* AddFirstCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, size_t size) {
    const uint8_t index = indexes_.IndexOf(callId);
    const size_t offset = bytes_.size();
    uint8_t* room = WriteCallItem(behaviour, index, callId, size);
    // Built whole rather than zeroed and then filled in: this runs for every call a frame makes.
    entries_.push_back(Entry{Kind::Call, object, kEveryone, behaviour, 0, index, callId, 1, offset,
                             bytes_.size() - offset});
    joinable_ = entries_.size() - 1;
    return room;
  }
  /// Writes a call item's head and length and returns the room for its arguments.
  uint8_t* WriteCallItem(uint8_t behaviour, uint8_t index, uint32_t callId, size_t size) {
    if (behaviour == 0 && index < protocol::kHeadCallIndexes && size < 0x80) [[likely]] {
      // The usual call: the index in the head byte, a one-byte length, the arguments.
      uint8_t* p = bytes_.AppendRoom(2 + size);
      p[0] = static_cast<uint8_t>(0xC0 | index);
      p[1] = static_cast<uint8_t>(size);
      return p + 2;
    }
    return WriteLongCallItem(behaviour, index, callId, size);
  }
  uint8_t* WriteLongCallItem(uint8_t behaviour, uint8_t index, uint32_t callId, size_t size);
  std::span<const uint8_t> BytesOf(const Entry& e) const {
    return bytes_.bytes().subspan(e.offset, e.length);
  }

  std::vector<Entry> entries_;
  /// The bytes of every entry, one after the other (one allocation for a whole send).
  Writer bytes_;
  CallIndexes indexes_;
  bool private_ = false;
  static constexpr size_t kNoEntry = ~size_t{0};
  /// The last entry, when it is a call that a like call may join (nothing was logged or marked
  /// after it), else kNoEntry.
  size_t joinable_ = kNoEntry;
  mutable Scratch scratch_;
};

}  // namespace skiprock::net
