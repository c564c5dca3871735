#pragma once
// A small notification helper: handlers subscribe, get a token back, and are called in the order
// they subscribed.
//
//   EventToken t = manager.OnClientConnected.Subscribe([](ClientId id) { ... });
//   manager.OnClientConnected.Unsubscribe(t);
//
// A handler may subscribe or unsubscribe handlers (itself included) while the event runs: a handler
// removed during a call is not called afterwards, one added during a call waits for the next call.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace skiprock::net {

/// Identifies one subscription; 0 is none.
using EventToken = uint64_t;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  EventToken Subscribe(Handler handler) {
    if (!handler) return 0;
    const EventToken token = nextToken_++;
    entries_.push_back({token, std::make_shared<Handler>(std::move(handler))});
    return token;
  }

  /// Returns false when the token is unknown (already removed, or never given).
  bool Unsubscribe(EventToken token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->token == token) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  void Invoke(Args... args) {
    // Copy the list first: handlers may change it while they run.
    const std::vector<Entry> snapshot = entries_;
    for (const Entry& e : snapshot) {
      if (!IsSubscribed(e.token)) continue;
      (*e.handler)(args...);
    }
  }

  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    EventToken token;
    std::shared_ptr<Handler> handler;
  };
  bool IsSubscribed(EventToken token) const {
    for (const Entry& e : entries_) {
      if (e.token == token) return true;
    }
    return false;
  }

  std::vector<Entry> entries_;
  EventToken nextToken_ = 1;
};

}  // namespace skiprock::net
