#include "platform/netcode/outbox.h"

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

/// Builds the object messages of one Build: items accumulate in a record for the current object,
/// records accumulate in one message until a message that stands alone comes between, or the
/// message would grow past the limit.
class Outbox::RecordWriter {
 public:
  RecordWriter(protocol::MessageType type, Built& out) : type_(type), out_(out) {}

  void Begin(NetworkObjectId object) {
    if (object == object_) return;
    EndRecord();
    object_ = object;
  }
  /// Closes what is open; a message that stands alone may follow.
  void End() {
    EndRecord();
    object_ = kNoNetworkObject;
    if (records_.size() == 0) return;
    // The message's framing, then its records, straight into the output.
    Writer head(8);
    head.WriteU8(static_cast<uint8_t>(type_));
    head.WriteVarU32(static_cast<uint32_t>(records_.size()));
    out_.bytes.insert(out_.bytes.end(), head.bytes().begin(), head.bytes().end());
    Emit(records_.bytes());
    records_.Clear();
    previous_ = 0;
  }
  void Emit(std::span<const uint8_t> framed) {
    out_.bytes.insert(out_.bytes.end(), framed.begin(), framed.end());
    out_.ends.push_back(out_.bytes.size());
  }

  void Values(uint8_t behaviour, std::span<const uint8_t> body) {
    EndList();
    AddItem({protocol::ItemKind::Values, behaviour, -1, body});
  }
  void Call(uint8_t behaviour, uint8_t index, uint32_t id, std::span<const uint8_t> args) {
    EndList();
    if (index != protocol::kCallIdFollows) out_.indexes.set(index);
    if (behaviour == 0 && index < protocol::kHeadCallIndexes) {
      AddItem({protocol::ItemKind::Call, 0, index, args});
      return;
    }
    callBody_.Clear();
    msg::Write(callBody_, msg::CallItem{index, id, args});
    AddItem({protocol::ItemKind::Call, behaviour, -1, callBody_.bytes()});
  }
  void ListChange(uint8_t behaviour, uint8_t field, std::span<const uint8_t> change) {
    if (!listOpen_ || listBehaviour_ != behaviour || listField_ != field ||
        list_.size() + run_.size() + change.size() > protocol::kMaxMessageBytes / 2) {
      EndList();
      listOpen_ = true;
      listBehaviour_ = behaviour;
      listField_ = field;
      list_.WriteU8(field);
    }
    if (!change.empty() && change[0] == kValueOp) {
      run_.WriteBytes(change.subspan(1));  // index and value
      if (runCount_++ == 0) firstOfRun_.assign(change.begin(), change.end());
      return;
    }
    EndRun();
    list_.WriteBytes(change);
  }

 private:
  void EndRecord() {
    EndList();
    if (count_ == 0) return;
    if (records_.size() + items_.size() + kRecordSlack > protocol::kMaxMessageBytes) {
      const NetworkObjectId object = object_;
      End();
      object_ = object;
    }
    msg::Write(records_, msg::RecordHead{static_cast<int64_t>(object_) - static_cast<int64_t>(previous_), count_});
    records_.WriteBytes(items_.bytes());
    previous_ = object_;
    items_.Clear();
    count_ = 0;
  }
  void EndRun() {
    if (runCount_ == 1) {
      list_.WriteBytes(firstOfRun_);
    } else if (runCount_ > 1) {
      list_.WriteU8(kListOpValueRun);
      list_.WriteVarU32(runCount_);
      list_.WriteBytes(run_.bytes());
    }
    run_.Clear();
    runCount_ = 0;
  }
  void EndList() {
    if (!listOpen_) return;
    EndRun();
    listOpen_ = false;
    AddItem({protocol::ItemKind::List, listBehaviour_, -1, list_.bytes()});
    list_.Clear();
  }
  void AddItem(msg::Item item) {
    if (count_ == UINT8_MAX || items_.size() + item.body.size() + kRecordSlack > protocol::kMaxMessageBytes) {
      const NetworkObjectId object = object_;
      EndRecord();
      object_ = object;
    }
    msg::Write(items_, item);
    ++count_;
  }

  protocol::MessageType type_;
  Built& out_;
  Writer records_;
  NetworkObjectId previous_ = kNoNetworkObject;
  NetworkObjectId object_ = kNoNetworkObject;
  Writer items_;
  uint8_t count_ = 0;
  bool listOpen_ = false;
  uint8_t listBehaviour_ = 0;
  uint8_t listField_ = 0;
  Writer list_;
  Writer run_;
  Writer callBody_;
  uint32_t runCount_ = 0;
  std::vector<uint8_t> firstOfRun_;
};

Outbox::Entry& Outbox::Add(Kind kind, std::span<const uint8_t> bytes) {
  Entry& e = entries_.emplace_back();
  e.kind = kind;
  e.offset = bytes_.size();
  e.length = bytes.size();
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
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
  const uint8_t index = indexes_.IndexOf(callId);
  Entry& e = Add(Kind::Call, args);
  e.object = object;
  e.behaviour = behaviour;
  e.callId = callId;
  e.callIndex = index;
}

void Outbox::AddValues(NetworkObjectId object, uint8_t behaviour, std::span<const uint8_t> valuesItem) {
  Entry& e = Add(Kind::Values, valuesItem);
  e.object = object;
  e.behaviour = behaviour;
}

void Outbox::Build(size_t from, ClientId client, protocol::MessageType objectType,
                   std::span<const PendingValues> values, Built& out) const {
  out.bytes.clear();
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

  RecordWriter records(objectType, out);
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
      case Kind::Call: records.Call(e.behaviour, e.callIndex, e.callId, BytesOf(e)); break;
      case Kind::Values: records.Values(e.behaviour, BytesOf(e)); break;
      case Kind::Message: break;
    }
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
