#pragma once
// A replicated list of a NetworkBehaviour. Only the server changes it; each change reaches the
// clients in the order it was made and fires OnListChanged there (never on the server's copy).
// The contents present when the object is spawned travel with the spawn and fire no event.
//
// T needs operator== and a Serializer<T> specialisation (wire.h).
#include <cstdint>
#include <vector>

#include "platform/netcode/event.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

enum class NetworkListEventType : uint8_t { Add, Insert, Remove, RemoveAt, Value, Clear };

template <class T>
struct NetworkListEvent {
  NetworkListEventType Type;
  /// Where the change happened (0 for Clear).
  int Index;
  /// The added, inserted, removed or new value (default for Clear).
  T Value;
  /// The value replaced by a Value change (default otherwise).
  T PreviousValue;
};

/// Most elements a list holds; a longer list from the network is refused.
constexpr int kMaxNetworkListCount = 64 * 1024;

/// On the wire a list change is an operation byte (a NetworkListEventType) and its operands:
/// [index varint] [value]. Consecutive Value changes of one list travel as one run: this byte, the
/// count (varint), then (index varint, value) pairs.
constexpr uint8_t kListOpValueRun = 6;

template <class T>
class NetworkList final : public NetworkListBase {
 public:
  explicit NetworkList(NetworkBehaviour* owner) : NetworkListBase(owner) {}

  int Count() const { return static_cast<int>(values_.size()); }
  /// The element at `index`, or a default value when the index is out of range.
  T operator[](int index) const { return InRange(index) ? values_[static_cast<size_t>(index)] : T{}; }
  const std::vector<T>& Values() const { return values_; }

  // Server only; a client's change is refused with a warning, as is an index out of range.
  void Add(T value) {
    if (!MayWrite() || !HasRoom()) return;
    values_.push_back(value);
    Queue(NetworkListEventType::Add, Count() - 1, value);
  }
  void Insert(int index, T value) {
    if (!MayWrite() || !HasRoom()) return;
    if (index < 0 || index > Count()) return RefuseIndex(index);
    values_.insert(values_.begin() + index, value);
    Queue(NetworkListEventType::Insert, index, value);
  }
  /// Removes the first element equal to `value`; false when there is none.
  bool Remove(const T& value) {
    if (!MayWrite()) return false;
    for (int i = 0; i < Count(); ++i) {
      if (values_[static_cast<size_t>(i)] == value) {
        values_.erase(values_.begin() + i);
        Queue(NetworkListEventType::Remove, i, value);
        return true;
      }
    }
    return false;
  }
  void RemoveAt(int index) {
    if (!MayWrite()) return;
    if (!InRange(index)) return RefuseIndex(index);
    const T removed = values_[static_cast<size_t>(index)];
    values_.erase(values_.begin() + index);
    Queue(NetworkListEventType::RemoveAt, index, removed);
  }
  /// Setting the value already there does nothing.
  void Set(int index, T value) {
    if (!MayWrite()) return;
    if (!InRange(index)) return RefuseIndex(index);
    T& slot = values_[static_cast<size_t>(index)];
    if (slot == value) return;
    slot = value;
    Queue(NetworkListEventType::Value, index, value);
  }
  void Clear() {
    if (!MayWrite()) return;
    values_.clear();
    Queue(NetworkListEventType::Clear, 0, T{});
  }

  /// Fires on copies that are not the server's, once per change, in order.
  Event<const NetworkListEvent<T>&> OnListChanged;

  // --- the layer's side ---
  void WriteState(Writer& w) const override {
    w.WriteVarU32(static_cast<uint32_t>(values_.size()));
    for (const T& v : values_) Serializer<T>::Write(w, v);
  }
  bool ReadStagedState(Reader& r) override {
    uint32_t count = 0;
    if (!r.ReadVarU32(count)) return false;
    // Every element takes at least one byte, so a count beyond the bytes left is a lie.
    if (count > static_cast<uint32_t>(kMaxNetworkListCount) || count > r.remaining()) return r.Fail();
    staged_.clear();
    staged_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      T v{};
      if (!Serializer<T>::Read(r, v)) return false;
      staged_.push_back(std::move(v));
    }
    return true;
  }
  void CommitStagedState() override {
    values_.swap(staged_);
    staged_.clear();
  }
  bool ApplyChange(Reader& r) override {
    uint8_t rawType = 0;
    if (!r.ReadU8(rawType)) return false;
    if (rawType == kListOpValueRun) return ApplyValueRun(r);
    if (rawType > static_cast<uint8_t>(NetworkListEventType::Clear)) return r.Fail();
    const auto type = static_cast<NetworkListEventType>(rawType);
    NetworkListEvent<T> e{type, 0, T{}, T{}};
    uint32_t index = 0;
    if (type != NetworkListEventType::Add && type != NetworkListEventType::Clear) {
      if (!r.ReadVarU32(index)) return false;
      if (index > static_cast<uint32_t>(kMaxNetworkListCount)) return r.Fail();
      e.Index = static_cast<int>(index);
    }
    if (type != NetworkListEventType::Clear && !Serializer<T>::Read(r, e.Value)) return false;
    switch (type) {
      case NetworkListEventType::Add:
        if (Count() >= kMaxNetworkListCount) return r.Fail();
        values_.push_back(e.Value);
        e.Index = Count() - 1;
        break;
      case NetworkListEventType::Insert:
        if (e.Index > Count() || Count() >= kMaxNetworkListCount) return r.Fail();
        values_.insert(values_.begin() + e.Index, e.Value);
        break;
      case NetworkListEventType::Remove:
      case NetworkListEventType::RemoveAt:
        if (!InRange(e.Index) || (type == NetworkListEventType::Remove && !(values_[index] == e.Value)))
          return r.Fail();
        e.Value = values_[index];
        values_.erase(values_.begin() + e.Index);
        break;
      case NetworkListEventType::Value:
        if (!InRange(e.Index)) return r.Fail();
        e.PreviousValue = values_[index];
        values_[index] = e.Value;
        break;
      case NetworkListEventType::Clear: values_.clear(); break;
    }
    OnListChanged.Invoke(e);
    return true;
  }

 private:
  /// Consecutive Value changes: a count, then (index, value) pairs; each fires its own event.
  bool ApplyValueRun(Reader& r) {
    uint32_t n = 0;
    if (!r.ReadVarU32(n) || n == 0 || n > r.remaining()) return r.Fail();
    // The whole run is checked before any of it changes the list.
    std::vector<std::pair<uint32_t, T>> run(n);
    for (auto& [index, value] : run) {
      if (!r.ReadVarU32(index) || !Serializer<T>::Read(r, value)) return false;
      if (index >= static_cast<uint32_t>(Count())) return r.Fail();
    }
    for (auto& [index, value] : run) {
      NetworkListEvent<T> e{NetworkListEventType::Value, static_cast<int>(index), value, values_[index]};
      values_[index] = std::move(value);
      OnListChanged.Invoke(e);
    }
    return true;
  }
  bool InRange(int index) const { return index >= 0 && index < Count(); }
  bool HasRoom() const { return Count() < kMaxNetworkListCount; }
  void RefuseIndex(int index) const { RefuseIndexWarning(index, Count()); }
  static void RefuseIndexWarning(int index, int count);
  void Queue(NetworkListEventType type, int index, const T& value) {
    Writer w(8);
    w.WriteU8(static_cast<uint8_t>(type));
    if (type != NetworkListEventType::Add && type != NetworkListEventType::Clear)
      w.WriteVarU32(static_cast<uint32_t>(index));
    if (type != NetworkListEventType::Clear) Serializer<T>::Write(w, value);
    QueueChange(w);
  }

  std::vector<T> values_;
  std::vector<T> staged_;
};

void NetworkListIndexWarning(int index, int count);

template <class T>
void NetworkList<T>::RefuseIndexWarning(int index, int count) {
  NetworkListIndexWarning(index, count);
}

}  // namespace skiprock::net
