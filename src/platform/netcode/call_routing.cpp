// Remote-call routing: calls out (logged for the next send, or kept for a host's own client),
// calls in (their learned indexes, the direction and ownership rules), and running the bodies.
// The hot half is inline in call_routing.h.
#include "platform/netcode/call_routing.h"

#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager_impl.h"
#include "platform/netcode/network_object.h"

namespace skiprock::net {

namespace {
constexpr const char* kOwnershipError = "Only the owner can invoke a ServerRpc that requires ownership!";
}  // namespace

namespace {
/// Room for an object message's header and a call item's own bytes around the arguments.
constexpr size_t kCallOverhead = 32;
}  // namespace

NetworkManager::CallRoom NetworkManager::BeginCall(NetworkBehaviour& behaviour, bool toServer, uint32_t rpcId,
                                                   size_t size) {
  if (toServer ? !IsClient() : !IsServer()) return {};  // also when not running
  // Its object's id when that is spawned (the object itself is not read: a frame's broadcasts go
  // to many objects, each one more cache line to wait for).
  const NetworkObjectId id = behaviour.spawnedId_;
  if (id == kNoNetworkObject || (toServer && behaviour.object_->owner_ != localClientId_) ||
      size + kCallOverhead > protocol::kMaxMessageBytes || role_ == Role::Host) [[unlikely]]
    return BeginUnusualCall(behaviour, toServer, rpcId, size);
  // (A call made after the server's connection closed, before the stop that follows, is logged and
  // dropped with the log: a send needs the server's session.)
  if (toServer && !impl_->clientApproved) return {};
  return {impl_->outbox.AddCall(id, behaviour.behaviourIndex_, rpcId, size), false};
}

NetworkManager::CallRoom NetworkManager::BeginUnusualCall(NetworkBehaviour& behaviour, bool toServer, uint32_t rpcId,
                                                          size_t size) {
  NetworkObject* object = behaviour.object_;
  if (behaviour.spawnedId_ == kNoNetworkObject || object == nullptr) {
    engine::Log::Warn("netcode: a {} on \"{}\", which is not spawned, is not sent",
                      toServer ? "server call" : "client broadcast", behaviour.gameObject().name());
    return {};
  }
  if (toServer && object->owner_ != localClientId_) {
    engine::Log::Error(kOwnershipError);
    return {};
  }
  if (size + kCallOverhead > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: {} {} is too large to send ({} bytes)", toServer ? "server call" : "client broadcast",
                       rpcId, size);
    return {};
  }
  // What is left is a host's own call: its own side gets it through the loopback; a server call
  // goes nowhere else.
  impl_->localCall = {toServer, object->id_, behaviour.behaviourIndex_, rpcId, {}};
  if (toServer) {
    impl_->localArgs.resize(size);
    return {impl_->localArgs.data(), true};
  }
  return {impl_->outbox.AddCall(object->id_, behaviour.behaviourIndex_, rpcId, size), impl_->hostClientConnected};
}

void NetworkManager::KeepLocalCall(std::span<const uint8_t> args) {
  LocalCall call = impl_->localCall;
  call.args.assign(args.begin(), args.end());
  impl_->loopback.Push(std::move(call));
}

void NetworkManager::Impl::HandleCallIndex(Peer& peer, std::span<const uint8_t> body) {
  msg::CallIndex index;
  if (!msg::Read(body, index)) return Drop(&peer, "a call index", "malformed");
  if (!peer.received.Learn(index.index, index.callId))
    Drop(&peer, "a call index", "index {} is named already", index.index);
}

bool NetworkManager::Impl::LongCallItem(Peer& peer, NetworkObject& object, bool atServer, const msg::Item& item,
                                        uint8_t& index, uint32_t& callId, std::span<const uint8_t>& args) {
  msg::CallItem call;
  if (!msg::Read(item.body, call)) {
    if (BehaviourOf(peer, object, item.behaviour) != nullptr)
      Drop(&peer, CallWhat(atServer), "a call item does not decode");
    return false;
  }
  index = call.index;
  callId = call.callId;
  args = call.args;
  return true;
}

void NetworkManager::Impl::NoSuchCall(Peer& peer, NetworkObject& object, bool atServer, uint8_t behaviour, bool named,
                                      uint8_t index, uint32_t callId) {
  if (BehaviourOf(peer, object, behaviour) == nullptr) return;
  if (!named) return Drop(&peer, CallWhat(atServer), "call index {} was never named", index);
  RefuseCall(peer.clientId, atServer, true, callId);
}

void NetworkManager::Impl::RefuseCall(ClientId from, bool atServer, bool unknown, uint32_t callId) {
  if (unknown) return Drop(from, CallWhat(atServer), "unknown call id {}", callId);
  if (Peer* peer = sessions.Find(from)) ++peer->counters.dropped;
  limiter.Write(RateLimitedLog::Kind::Ownership, engine::LogLevel::Error, Now(), kOwnershipError);
}

RpcBase* NetworkManager::Impl::CheckCall(ClientId from, bool atServer, NetworkObject& object, uint8_t behaviour,
                                         uint32_t callId) {
  // The object's call table, as for a call that arrives (and as the publish checks again).
  const NetworkObject::CallEntry* entry = object.FindCall(behaviour, callId);
  const auto kind = entry != nullptr ? std::optional(static_cast<RpcBase::Kind>(entry->kind)) : std::nullopt;
  return CallAllowed(from, atServer, object, kind, callId) ? entry->rpc : nullptr;
}

void NetworkManager::Impl::PublishRun(PendingEvent& e, RpcBase& rpc) {
  if (e.count == 1) {
    DeferredEvents::CallArgs calls(events.BytesOf(e));
    std::span<const uint8_t> args;
    if (calls.Next(args)) RunCall(e, rpc, args);
    return;
  }
  const uint64_t clears = events.Clears();
  size_t at = 0;
  for (uint32_t i = 0; i < e.count; ++i) {
    // A body may have stopped the layer, despawned or destroyed the object: the rest is dropped
    // (so the component and its call found above are still there when the loop goes on).
    if (i > 0 && (events.CurrentDropped(clears) || e.object->gameObject().IsDestroyed())) return;
    // The bytes are read afresh each time: a body may have posted events that moved them.
    const std::span<const uint8_t> rest = events.BytesOf(e).subspan(at);
    std::span<const uint8_t> args;
    if (msg::ReadShortBlob(rest, args)) [[likely]] {
      at += 1 + args.size();
    } else {
      DeferredEvents::CallArgs calls(rest);
      if (!calls.Next(args)) return;
      at += calls.position();
    }
    RunCall(e, rpc, args);
  }
}

void NetworkManager::Impl::ReportCall(const PendingEvent& e, const RpcBase& rpc, RpcBase::Outcome outcome,
                                      const std::string& error) {
  switch (outcome) {
    case RpcBase::Outcome::Ran: return;
    case RpcBase::Outcome::BadArguments:
      return Drop(e.client, e.atServer ? "a server call" : "a client broadcast",
                  "the arguments of call {} do not decode", rpc.id());
    case RpcBase::Outcome::Threw:
      limiter.Write(RateLimitedLog::Kind::RpcException, engine::LogLevel::Error, Now(),
                    fmt::format("Unhandled RPC Exception:\n {}", error));
      return;
  }
}

void NetworkManager::Impl::DeliverLocal(std::vector<LocalCall> calls, bool now) {
  for (const LocalCall& call : calls) {
    if (!m.IsListening()) return;
    if (!call.toServer && !hostClientConnected) continue;
    NetworkObject* object = m.FindSpawned(call.object);
    if (object == nullptr || call.behaviour >= object->behaviours_.size() ||
        object->behaviours_[call.behaviour] == nullptr)
      continue;
    if (!now && !call.toServer && object->gameObject().IsDestroyed()) {
      loopback.Push(call);  // it goes at the end of this frame: just before its despawn
      continue;
    }
    RpcBase* rpc = CheckCall(kServerClientId, call.toServer, *object, call.behaviour, call.callId);
    if (rpc == nullptr) continue;
    if (now) {
      // Just before a despawn: the despawn follows.
      PendingEvent e;
      DeferredEvents::NameCall(e, kServerClientId, call.toServer, object, call.behaviour, call.callId, rpc);
      RunCall(e, *rpc, call.args);
    } else {
      events.PostCall(kServerClientId, call.toServer, object, call.behaviour, call.callId, rpc, call.args);
    }
  }
}

}  // namespace skiprock::net
