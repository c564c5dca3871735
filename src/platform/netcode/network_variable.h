#pragma once
// A replicated value of a NetworkBehaviour. Only the server writes it; equality decides whether a
// write is a change. Changes made during a frame reach the clients at the end of that frame (the
// last value wins), and OnValueChanged fires on every copy that is not the server's. Values present
// when the object is spawned travel with the spawn and fire no event.
//
// T needs operator== and a Serializer<T> specialisation (wire.h).
#include <utility>

#include "platform/netcode/event.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

template <class T>
class NetworkVariable final : public NetworkVariableBase {
 public:
  NetworkVariable(NetworkBehaviour* owner, T initial)
      : NetworkVariableBase(owner), value_(initial), staged_(std::move(initial)) {}

  const T& Value() const { return value_; }

  /// Server only: a client's write is refused with a warning. Setting the current value does nothing.
  void SetValue(const T& value) {
    if (!MayWrite()) return;
    if (value == value_) return;
    value_ = value;
    MarkChanged();
  }

  /// Replaces the value without an event (a fresh variable, e.g. a pooled object reused).
  /// On a server the new value still reaches the clients if the object is spawned.
  void Reset(T value) {
    const bool changed = !(value == value_);
    value_ = std::move(value);
    if (changed) MarkChanged();
  }

  /// (previous, current); fires only on copies that are not the server's.
  Event<const T&, const T&> OnValueChanged;

  // --- the layer's side ---
  void WriteState(Writer& w) const override { Serializer<T>::Write(w, value_); }
  bool ReadStagedState(Reader& r) override { return Serializer<T>::Read(r, staged_); }
  void CommitStagedState() override { value_ = staged_; }
  void ApplyStaged() override {
    if (staged_ == value_) return;
    T previous = std::exchange(value_, staged_);
    OnValueChanged.Invoke(previous, value_);
  }

 private:
  T value_;
  T staged_;
};

}  // namespace skiprock::net
