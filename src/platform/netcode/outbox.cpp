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
  /// The calls of one log entry: `calls` is their arguments, as blobs.
  void Calls(uint8_t behaviour, uint8_t index, uint32_t id, std::span<const uint8_t> calls) {
    EndList();
    if (index != protocol::kCallIdFollows) out_.indexes.set(index);
    const bool inHead = behaviour == 0 && index < protocol::kHeadCallIndexes;
    Reader r(calls);
    std::span<const uint8_t> args;
    while (r.remaining() > 0 && r.ReadBlob(args)) {
      if (inHead) {
        AddItem(protocol::ItemKind::Call, 0, index, args);
        continue;
      }
      s_.callBody.Clear();
      msg::Write(s_.callBody, msg::CallItem{index, id, args});
      AddItem(protocol::ItemKind::Call, behaviour, -1, s_.callBody.bytes());
    }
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
  /// The largest message length: a three-byte varint.
  static constexpr size_t kLengthRoom = 3;
  static_assert(protocol::kMaxMessageBytes < (size_t{1} << (7 * kLengthRoom)));

  size_t BodySize() const { return w_.size() - bodyStart_; }

  void OpenMessage() {
    w_.WriteU8(static_cast<uint8_t>(type_));
    for (size_t i = 0; i < kLengthRoom; ++i) w_.WriteU8(0);
    bodyStart_ = w_.size();
    previous_ = kNoNetworkObject;
    messageOpen_ = true;
  }
  void CloseMessage() {
    CloseRecord();
    if (!messageOpen_) return;
    messageOpen_ = false;
    Writer length(kLengthRoom);
    length.WriteVarU32(static_cast<uint32_t>(BodySize()));
    const std::span<uint8_t> bytes = w_.MutableBytes();
    uint8_t* room = bytes.data() + bodyStart_ - kLengthRoom;
    std::memcpy(room, length.bytes().data(), length.size());
    if (length.size() < kLengthRoom) {
      std::memmove(room + length.size(), bytes.data() + bodyStart_, BodySize());
      w_.Truncate(bytes.size() - (kLengthRoom - length.size()));
    }
    out_.ends.push_back(w_.size());
  }
  void OpenRecord() {
    if (!messageOpen_) OpenMessage();
    // The item count is filled in when the record closes.
    msg::Write(w_, msg::RecordHead{static_cast<int64_t>(object_) - static_cast<int64_t>(previous_), 1});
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
  // The item's parts one by one rather than as an Item: one built here is written from here.
  void AddItem(protocol::ItemKind kind, uint8_t behaviour, int16_t headIndex, std::span<const uint8_t> body) {
    // An item's head and length take at most five bytes; a record's head at most eleven.
    const size_t room = body.size() + 5 + (recordOpen_ ? 0 : 11);
    if (messageOpen_ && BodySize() + room + kRecordSlack > protocol::kMaxMessageBytes) {
      CloseMessage();
    } else if (recordOpen_ && count_ == UINT8_MAX) {
      CloseRecord();
    }
    if (!recordOpen_) OpenRecord();
    msg::Item item{kind, behaviour, headIndex, body};
    msg::Write(w_, item);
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

void Outbox::AddCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, std::span<const uint8_t> args) {
  // A call like the one logged last joins it: one entry for a run of calls.
  if (joinable_ != kNoEntry) {
    Entry& last = entries_[joinable_];
    if (last.object == object && last.behaviour == behaviour && last.callId == callId) {
      bytes_.WriteBlob(args);
      last.length = bytes_.size() - last.offset;
      ++last.count;
      return;
    }
  }
  AddFirstCall(object, behaviour, callId, args);
}

void Outbox::AddFirstCall(NetworkObjectId object, uint8_t behaviour, uint32_t callId, std::span<const uint8_t> args) {
  const uint8_t index = indexes_.IndexOf(callId);
  Entry& e = Add(Kind::Call, {});
  e.object = object;
  e.behaviour = behaviour;
  e.callId = callId;
  e.callIndex = index;
  bytes_.WriteBlob(args);
  e.length = bytes_.size() - e.offset;
  joinable_ = entries_.size() - 1;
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
  for (size_t i = from; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (e.kind != Kind::Message && visible(e) && pending.contains(e.object)) last[e.object] = i;
  }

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
    records.Begin(e.object);
    switch (e.kind) {
      case Kind::List: records.ListChange(e.behaviour, e.field, BytesOf(e)); break;
      case Kind::Call: records.Calls(e.behaviour, e.callIndex, e.callId, BytesOf(e)); break;
      case Kind::Values: records.Values(e.behaviour, BytesOf(e)); break;
      case Kind::Message: break;
    }
    if (last.empty()) continue;
    if (auto it = last.find(e.object); it != last.end() && it->second == i) writeValues(*pending.at(e.object));
  }
  for (const PendingValues& v : values) {
    if (placed.contains(v.object)) continue;
    records.Begin(v.object);
    writeValues(v);
  }
  records.End();
}

}  // namespace skiprock::net
