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
// - a run of one call made on one object after another (the ids in a row, as a frame's contacts to
//   its balls make them) is logged as the records it will be, so that a send copies it whole;
// - the object's changed variables (last value wins) join its last object message of the send, or
//   a message of their own at the end when nothing else happened to it.
//
// A log entry may be meant for one connection only (its approval and first spawns), and a
// connection approved in the middle of a send interval gets only what was logged after that.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/netcode/call_indexes.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/protocol.h"
#include "platform/netcode/record_format.h"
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
    // The usual calls: like the one logged last, in the short form, on the same object (a player's
    // launches) or on the next one (a frame's contacts to its balls), which ends the last entry's
    // run with a record of its own.
    if (joinable_ != kNoEntry) {
      Entry& run = entries_[joinable_];
      if (run.callId == callId && run.behaviour == behaviour && run.shortHead != 0 && size < msg::kOneByteVarint)
          [[likely]] {
        constexpr size_t kItemHead = msg::kShortCallItemHeadBytes;
        if (object == run.lastObject + 1) {
          constexpr size_t kHeads = msg::kNextRecordHeadBytes + kItemHead;
          uint8_t* p = bytes_.AppendRoom(kHeads + size);
          run.lastObject = object;
          run.lastCountAt = bytes_.size() - size - kHeads + msg::kNextRecordCountAt;
          run.length += kHeads + size;
          return msg::PutShortCallItem(msg::PutNextRecordHead(p, 1), run.shortHead, size);
        }
        if (object == run.lastObject && bytes_.bytes()[run.lastCountAt] < UINT8_MAX) {
          ++bytes_.MutableBytes()[run.lastCountAt];
          run.length += kItemHead + size;
          return msg::PutShortCallItem(bytes_.AppendRoom(kItemHead + size), run.shortHead, size);
        }
      }
    }
    // Any other call starts an entry: a send puts it in the record of the call before it when that
    // is about the same object, so the bytes on the wire are the same.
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
    /// What the entry is about; a call entry's first object.
    NetworkObjectId object = kNoNetworkObject;
    ClientId onlyFor = kEveryone;
    uint8_t behaviour = 0;
    uint8_t field = 0;
    uint8_t callIndex = 0;
    uint32_t callId = 0;
    /// A call entry's item head when its calls are on behaviour 0 with an index in the head (the
    /// short form, for arguments below 128 bytes), else 0.
    uint8_t shortHead = 0;
    /// A call entry is a run of records, one for each object from `object` to `lastObject`, each
    /// with its head of kNextRecordHeadBytes (the next object, and the count of its calls of `callId`)
    /// and its call items, encoded. The count of the last record sits at `lastCountAt` in `bytes_`.
    NetworkObjectId lastObject = kNoNetworkObject;
    size_t lastCountAt = 0;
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
    /// The items of a record, as a run of records is taken apart.
    std::vector<msg::Item> items;
  };
  Entry& Add(Kind kind, std::span<const uint8_t> bytes);
  /// A call that starts an entry of its own.
  uint8_t* AddFirstCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, size_t size);
  /// Calls `visit` with each object an entry is about (a call entry's from first to last).
  template <class F>
  static void ForEachObjectOf(const Entry& e, F&& visit) {
    const NetworkObjectId lastObject = e.kind == Kind::Call ? e.lastObject : e.object;
    for (NetworkObjectId id = e.object;; ++id) {
      visit(id);
      if (id == lastObject) return;
    }
  }
  std::span<const uint8_t> BytesOf(const Entry& e) const { return bytes_.bytes().subspan(e.offset, e.length); }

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
