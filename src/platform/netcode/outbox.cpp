#include "platform/netcode/outbox.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/netcode/messages.h"
#include "platform/netcode/network_list.h"

namespace skiprock::net {

namespace {
/// Room kept below the message limit for an item's head and the object message's own header.
constexpr size_t kRecordSlack = 32;
constexpr uint8_t kValueOp = static_cast<uint8_t>(NetworkListEventType::Value);
}  // namespace

/// Builds the object messages of one Build straight into its output: items go into a record for
/// the current object, records into one message until a message that stands alone comes between,
/// or the message would grow past the limit. A message's length (a varint) is written once its
/// body is complete, in room kept in front of the body.
class Outbox::RecordWriter {
 public:
  RecordWriter(protocol::MessageType type, Built& out, Scratch& scratch)
      : type_(type), out_(out), w_(out.writer), s_(scratch) {}

  void Begin(NetworkObjectId object) {
    if (object == object_) return;
    EndList();
    CloseRecord();
    object_ = object;
  }
  /// Closes what is open; a message that stands alone may follow.
  void End() {
    EndList();
    CloseMessage();
    object_ = kNoNetworkObject;
  }
  void Emit(std::span<const uint8_t> framed) {
    w_.WriteBytes(framed);
    out_.ends.push_back(w_.size());
  }

  void Values(uint8_t behaviour, std::span<const uint8_t> body) {
    EndList();
    AddItem(protocol::ItemKind::Values, behaviour, -1, body);
  }
  /// One record's calls, `items` being `count` call items as they go on the wire.
  void Calls(NetworkObjectId object, uint8_t index, std::span<const uint8_t> items, uint32_t count) {
    if (listOpen_) EndList();
    if (object != object_) {
      CloseRecord();
      object_ = object;
    }
    if (index != protocol::kCallIdFollows) out_.indexes[index] = true;
    if (Fits(items.size(), count)) [[likely]] {
      if (!recordOpen_) OpenRecord();
      w_.WriteBytes(items);
      count_ = static_cast<uint8_t>(count_ + count);
      return;
    }
    // Past a record's 255 items or a message's limit: item by item.
    Reader r(items);
    ReadStream s(r);
    while (r.remaining() > 0) {
      const size_t start = r.position();
      msg::Item item;
      if (!item.Serialize(s)) return;  // cannot happen: the outbox wrote them
      AddEncodedItem(items.subspan(start, r.position() - start));
    }
  }
  /// A call entry's run of records about `first` to `lastObject` (`run`: the records with their
  /// two-byte heads; the last one's count at `lastCountAt` in it), copied whole. The first record
  /// joins the open record when that is about `first`. False, with nothing written, when the run
  /// does not fit the open message or record: it is then written record by record.
  bool CallRun(NetworkObjectId first, NetworkObjectId lastObject, uint8_t index, std::span<const uint8_t> run,
               size_t lastCountAt) {
    if (listOpen_) EndList();
    const uint8_t firstCount = run[msg::kNextRecordCountAt];
    const bool joins = recordOpen_ && object_ == first;
    const size_t size = run.size() + (joins ? 0 : msg::kMaxRecordHeadBytes);
    if ((messageOpen_ ? BodySize() : 0) + size + kRecordSlack > protocol::kMaxMessageBytes ||
        (joins && count_ + firstCount > UINT8_MAX))
      return false;
    if (index != protocol::kCallIdFollows) out_.indexes[index] = true;
    if (joins) {
      count_ = static_cast<uint8_t>(count_ + firstCount);
      w_.WriteBytes(run.subspan(msg::kNextRecordHeadBytes));
      if (first == lastObject) return true;
      CloseRecord();
    } else {
      CloseRecord();
      if (!messageOpen_) OpenMessage();
      const int64_t delta = static_cast<int64_t>(first) - static_cast<int64_t>(previous_);
      if (delta == 1) [[likely]] {
        w_.WriteBytes(run);
      } else {
        msg::Write(w_, msg::RecordHead{delta, firstCount});
        w_.WriteBytes(run.subspan(msg::kNextRecordHeadBytes));
      }
    }
    object_ = previous_ = lastObject;
    recordOpen_ = true;
    countAt_ = w_.size() - (run.size() - lastCountAt);
    count_ = run[lastCountAt];
    return true;
  }
  void ListChange(uint8_t behaviour, uint8_t field, std::span<const uint8_t> change) {
    if (!listOpen_ || listBehaviour_ != behaviour || listField_ != field ||
        s_.list.size() + s_.run.size() + change.size() > protocol::kMaxMessageBytes / 2) {
      EndList();
      listOpen_ = true;
      listBehaviour_ = behaviour;
      listField_ = field;
      s_.list.WriteU8(field);
    }
    if (!change.empty() && change[0] == kValueOp) {
      s_.run.WriteBytes(change.subspan(1));  // index and value
      if (runCount_++ == 0) s_.firstOfRun.assign(change.begin(), change.end());
      return;
    }
    EndRun();
    s_.list.WriteBytes(change);
  }

 private:
  size_t BodySize() const { return w_.size() - bodyStart_; }

  void OpenMessage() {
    w_.WriteU8(static_cast<uint8_t>(type_));
    std::memset(w_.AppendRoom(msg::kMessageLengthRoom), 0, msg::kMessageLengthRoom);
    bodyStart_ = w_.size();
    previous_ = kNoNetworkObject;
    messageOpen_ = true;
  }
  void CloseMessage() {
    CloseRecord();
    if (!messageOpen_) return;
    messageOpen_ = false;
    msg::PutMessageLength(w_, bodyStart_);
    out_.ends.push_back(w_.size());
  }
  void OpenRecord() {
    if (!messageOpen_) OpenMessage();
    // The item count is filled in when the record closes.
    const int64_t delta = static_cast<int64_t>(object_) - static_cast<int64_t>(previous_);
    if (delta == 1) [[likely]] {
      msg::PutNextRecordHead(w_.AppendRoom(msg::kNextRecordHeadBytes), 1);
    } else {
      msg::Write(w_, msg::RecordHead{delta, 1});
    }
    countAt_ = w_.size() - 1;
    count_ = 0;
    previous_ = object_;
    recordOpen_ = true;
  }
  void CloseRecord() {
    if (!recordOpen_) return;
    recordOpen_ = false;
    w_.MutableBytes()[countAt_] = count_;
  }
  /// Whether `size` more bytes of items (and the head of a record, when none is open) fit in the
  /// open message, or in a new one.
  bool MessageHasRoom(size_t size) const {
    const size_t room = size + (recordOpen_ ? 0 : msg::kMaxRecordHeadBytes);
    return (messageOpen_ ? BodySize() : 0) + room + kRecordSlack <= protocol::kMaxMessageBytes;
  }
  /// Whether `count` items of `size` bytes fit in the open record and message.
  bool Fits(size_t size, uint32_t count) const {
    return MessageHasRoom(size) && (recordOpen_ ? count_ : 0) + count <= UINT8_MAX;
  }
  /// Makes room for one more item of `size` bytes (a new record, a new message).
  void MakeRoom(size_t size) {
    if (!MessageHasRoom(size)) {
      CloseMessage();
    } else if (recordOpen_ && count_ == UINT8_MAX) {
      CloseRecord();
    }
    if (!recordOpen_) OpenRecord();
  }
  // The item's parts one by one rather than as an Item: one built here is written from here.
  void AddItem(protocol::ItemKind kind, uint8_t behaviour, int16_t headIndex, std::span<const uint8_t> body) {
    MakeRoom(body.size() + msg::kMaxItemHeadBytes);
    msg::Item item{kind, behaviour, headIndex, body};
    msg::Write(w_, item);
    ++count_;
  }
  void AddEncodedItem(std::span<const uint8_t> item) {
    MakeRoom(item.size());
    w_.WriteBytes(item);
    ++count_;
  }
  void EndRun() {
    if (runCount_ == 1) {
      s_.list.WriteBytes(s_.firstOfRun);
    } else if (runCount_ > 1) {
      s_.list.WriteU8(kListOpValueRun);
      s_.list.WriteVarU32(runCount_);
      s_.list.WriteBytes(s_.run.bytes());
    }
    s_.run.Clear();
    runCount_ = 0;
  }
  void EndList() {
    if (!listOpen_) return;
    EndRun();
    listOpen_ = false;
    AddItem(protocol::ItemKind::List, listBehaviour_, -1, s_.list.bytes());
    s_.list.Clear();
  }

  protocol::MessageType type_;
  Built& out_;
  Writer& w_;
  Scratch& s_;
  bool messageOpen_ = false;
  size_t bodyStart_ = 0;
  NetworkObjectId previous_ = kNoNetworkObject;
  NetworkObjectId object_ = kNoNetworkObject;
  bool recordOpen_ = false;
  size_t countAt_ = 0;
  uint8_t count_ = 0;
  bool listOpen_ = false;
  uint8_t listBehaviour_ = 0;
  uint8_t listField_ = 0;
  uint32_t runCount_ = 0;
};

Outbox::Entry& Outbox::Add(Kind kind, std::span<const uint8_t> bytes) {
  joinable_ = kNoEntry;
  Entry& e = entries_.emplace_back();
  e.kind = kind;
  e.offset = bytes_.size();
  e.length = bytes.size();
  bytes_.WriteBytes(bytes);
  return e;
}

void Outbox::AddMessage(std::span<const uint8_t> framed, ClientId onlyFor) {
  Add(Kind::Message, framed).onlyFor = onlyFor;
  if (onlyFor != kEveryone) private_ = true;
}

void Outbox::InsertMessage(size_t at, std::span<const uint8_t> framed) {
  Add(Kind::Message, framed);
  Entry e = entries_.back();
  entries_.pop_back();
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(std::min(at, entries_.size())), e);
}

void Outbox::AddListChange(NetworkObjectId object, uint8_t behaviour, uint8_t field, std::span<const uint8_t> change) {
  Entry& e = Add(Kind::List, change);
  e.object = object;
  e.behaviour = behaviour;
  e.field = field;
}

uint8_t* Outbox::AddFirstCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, size_t size) {
  const uint8_t index = indexes_.IndexOf(callId);
  const size_t offset = bytes_.size();
  // The head of its first record: about the next object (a send rewrites it when the record before
  // it is not about the object just before), with one call.
  msg::PutNextRecordHead(bytes_.AppendRoom(msg::kNextRecordHeadBytes), 1);
  uint8_t* room = msg::WriteCallItem(bytes_, behaviour, index, callId, size);
  Entry& e = entries_.emplace_back();
  e.kind = Kind::Call;
  e.object = e.lastObject = object;
  e.behaviour = behaviour;
  e.callIndex = index;
  e.callId = callId;
  e.shortHead = behaviour == 0 && index < protocol::kHeadCallIndexes ? msg::ShortCallHead(index) : 0;
  e.lastCountAt = offset + msg::kNextRecordCountAt;
  e.offset = offset;
  e.length = bytes_.size() - offset;
  joinable_ = entries_.size() - 1;
  return room;
}

void Outbox::AddValues(NetworkObjectId object, uint8_t behaviour, std::span<const uint8_t> valuesItem) {
  Entry& e = Add(Kind::Values, valuesItem);
  e.object = object;
  e.behaviour = behaviour;
}

void Outbox::Build(size_t from, ClientId client, protocol::MessageType objectType,
                   std::span<const PendingValues> values, Built& out) const {
  out.writer.Clear();
  out.ends.clear();
  out.indexes.reset();
  auto visible = [client](const Entry& e) { return e.onlyFor == kEveryone || e.onlyFor == client; };

  std::unordered_map<NetworkObjectId, const PendingValues*> pending;
  for (const PendingValues& v : values) pending.emplace(v.object, &v);
  // The last entry about each object that has values waiting: they follow it.
  std::unordered_map<NetworkObjectId, size_t> last;
  for (size_t i = pending.empty() ? entries_.size() : from; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind == Kind::Message || !visible(e)) continue;
    ForEachObjectOf(e, [&](NetworkObjectId id) {
      if (pending.contains(id)) last[id] = i;
    });
  }
  auto valuesFollow = [&](NetworkObjectId id, size_t i) {
    const auto it = last.find(id);
    return it != last.end() && it->second == i;
  };

  RecordWriter records(objectType, out, scratch_);
  std::unordered_set<NetworkObjectId> placed;
  auto writeValues = [&](const PendingValues& v) {
    for (const auto& [behaviour, body] : v.behaviours) records.Values(behaviour, body);
    placed.insert(v.object);
  };
  for (size_t i = from; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (!visible(e)) continue;
    if (e.kind == Kind::Message) {
      records.End();
      records.Emit(BytesOf(e));
      continue;
    }
    if (e.kind == Kind::Call) {
      bool split = false;
      if (!last.empty()) ForEachObjectOf(e, [&](NetworkObjectId id) { split = split || valuesFollow(id, i); });
      if (!split && records.CallRun(e.object, e.lastObject, e.callIndex, BytesOf(e), e.lastCountAt - e.offset))
        continue;
      // Record by record: values go after one of them, or the run does not fit in one piece.
      msg::RecordReader reader(BytesOf(e), e.object - 1);
      while (!reader.AtEnd()) {
        NetworkObjectId id = kNoNetworkObject;
        size_t count = 0;
        std::span<const uint8_t> items;
        if (!reader.Next(id, scratch_.items, count, items)) break;  // cannot happen: the outbox wrote them
        records.Calls(id, e.callIndex, items, static_cast<uint32_t>(count));
        if (valuesFollow(id, i)) writeValues(*pending.at(id));
      }
      continue;
    }
    records.Begin(e.object);
    if (e.kind == Kind::List) {
      records.ListChange(e.behaviour, e.field, BytesOf(e));
    } else {
      records.Values(e.behaviour, BytesOf(e));
    }
    if (valuesFollow(e.object, i)) writeValues(*pending.at(e.object));
  }
  for (const PendingValues& v : values) {
    if (placed.contains(v.object)) continue;
    records.Begin(v.object);
    writeValues(v);
  }
  records.End();
}

}  // namespace skiprock::net
