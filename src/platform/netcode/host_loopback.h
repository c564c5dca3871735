#pragma once
// A host is server and client 0 in one world: its own client's broadcasts and its own server
// calls do not travel. They wait here for the receive step of the next frame, except that the
// broadcasts about an object that is despawned first are handed over just before the despawn.
#include <cstdint>
#include <vector>

#include "platform/netcode/types.h"

namespace skiprock::net {

struct LocalCall {
  bool toServer = false;
  NetworkObjectId object = kNoNetworkObject;
  uint8_t behaviour = 0;
  uint32_t callId = 0;
  std::vector<uint8_t> args;
};

class HostLoopback {
 public:
  void Push(LocalCall call) { calls_.push_back(std::move(call)); }
  /// Every waiting call, in order.
  std::vector<LocalCall> TakeAll() {
    std::vector<LocalCall> out;
    out.swap(calls_);
    return out;
  }
  /// The waiting broadcasts about one object, in order.
  std::vector<LocalCall> TakeBroadcastsAbout(NetworkObjectId object) {
    std::vector<LocalCall> out, keep;
    for (LocalCall& c : calls_) (c.object == object && !c.toServer ? out : keep).push_back(std::move(c));
    calls_.swap(keep);
    return out;
  }
  void Clear() { calls_.clear(); }

 private:
  std::vector<LocalCall> calls_;
};

}  // namespace skiprock::net
