#pragma once
// The hot half of call routing, inline: a call item that arrives (the receive loop's record walk in
// packets.cpp) and a call event that is published (the publish loops of network_manager.cpp and
// sessions.cpp). A frame's calls reach many objects, one call each, so a call through a function of
// its own would cost a good part of what the call costs. The cold half (learned indexes, refusals,
// runs of calls, a host's own calls) is in call_routing.cpp.
#include "platform/netcode/network_manager_impl.h"

namespace skiprock::net {

inline void NetworkManager::Impl::HandleCall(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item,
                                             CallRun& run) {
  uint8_t index = 0;
  uint32_t callId = 0;
  std::span<const uint8_t> args;
  if (item.headIndex >= 0) [[likely]] {
    index = static_cast<uint8_t>(item.headIndex);
    // Its two halves one by one: they were just stored that way, and a copy of the whole span
    // would wait for both stores to retire.
    args = std::span<const uint8_t>(item.body.data(), item.body.size());
  } else if (!LongCallItem(peer, object, atServer, item, index, callId, args)) {
    run = {};
    return;
  }
  const bool named = index == protocol::kCallIdFollows || peer.received.Find(index, callId);
  if (named && item.behaviour == run.behaviour && callId == run.callId && events.JoinLastCall(args)) return;
  run = {};
  // A call the object's components declare names a live component; anything else is found out
  // the slow way, for the right warning.
  const NetworkObject::CallEntry* entry = named ? object.FindCall(item.behaviour, callId) : nullptr;
  if (entry == nullptr) [[unlikely]]
    return NoSuchCall(peer, object, atServer, item.behaviour, named, index, callId);
  // A call like the last one posted (from an earlier record) passed the same checks: nothing the
  // checks read changes while the receive loop runs.
  if (!events.JoinCall(peer.clientId, atServer, &object, item.behaviour, callId, args)) {
    if (!CallAllowed(peer.clientId, atServer, object, static_cast<RpcBase::Kind>(entry->kind), callId)) return;
    events.PostArrivedCall(peer.clientId, atServer, &object, item.behaviour, callId, entry->rpc, args);
  }
  run = {item.behaviour, callId};
}

inline bool NetworkManager::Impl::CallAllowed(ClientId from, bool atServer, const NetworkObject& object,
                                              std::optional<RpcBase::Kind> kind, uint32_t callId) {
  const bool unknown = kind != (atServer ? RpcBase::Kind::Server : RpcBase::Kind::Client);
  if (!unknown && (!atServer || from == object.owner_)) [[likely]]
    return true;
  RefuseCall(from, atServer, unknown, callId);
  return false;
}

inline RpcBase* NetworkManager::Impl::FindCall(const PendingEvent& e) {
  const NetworkObject::CallEntry* entry = e.object->FindCall(e.behaviour, e.callId);
  return entry != nullptr ? entry->rpc : nullptr;
}

inline void NetworkManager::Impl::RunCall(PendingEvent& e, RpcBase& rpc, std::span<const uint8_t> args) {
  const RpcBase::Outcome outcome = rpc.Invoke(args, callError);
  if (outcome != RpcBase::Outcome::Ran) [[unlikely]]
    ReportCall(e, rpc, outcome, callError);
}

inline void NetworkManager::Impl::PublishCalls(PendingEvent& e) {
  RpcBase* rpc = FindCall(e);
  if (rpc == nullptr) return;
  // One call from a packet, the usual event.
  if (e.argsInPacket != nullptr) [[likely]]
    return RunCall(e, *rpc, std::span<const uint8_t>(e.argsInPacket, e.length));
  PublishRun(e, *rpc);
}

}  // namespace skiprock::net
