// Remote-call routing: calls out (logged for the next send, or kept for a host's own client),
// calls in (their learned indexes, the direction and ownership rules), and running the bodies.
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

void NetworkManager::SendServerRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (object == nullptr || !object->spawned_) return;
  if (args.size() + kCallOverhead > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: server call {} is too large to send ({} bytes)", rpcId, args.size());
    return;
  }
  if (role_ == Role::Host) {
    impl_->loopback.Push(
        {true, object->id_, behaviour.behaviourIndex_, rpcId, std::vector<uint8_t>(args.begin(), args.end())});
    return;
  }
  if (role_ != Role::Client || impl_->sessions.Find(kServerClientId) == nullptr || !impl_->clientApproved) return;
  impl_->outbox.AddCall(object->id_, behaviour.behaviourIndex_, rpcId, args);
}

void NetworkManager::SendClientRpc(NetworkBehaviour& behaviour, uint32_t rpcId, std::span<const uint8_t> args) {
  NetworkObject* object = behaviour.object_;
  if (!IsServer() || object == nullptr || !object->spawned_) return;
  if (args.size() + kCallOverhead > protocol::kMaxMessageBytes) {
    engine::Log::Error("netcode: client broadcast {} is too large to send ({} bytes)", rpcId, args.size());
    return;
  }
  if (role_ == Role::Host && impl_->hostClientConnected)
    impl_->loopback.Push(
        {false, object->id_, behaviour.behaviourIndex_, rpcId, std::vector<uint8_t>(args.begin(), args.end())});
  impl_->outbox.AddCall(object->id_, behaviour.behaviourIndex_, rpcId, args);
}

void NetworkManager::Impl::HandleCallIndex(Peer& peer, std::span<const uint8_t> body) {
  msg::CallIndex index;
  if (!msg::Read(body, index)) return Drop(&peer, "a call index", "malformed");
  if (!peer.received.Learn(index.index, index.callId))
    Drop(&peer, "a call index", "index {} is named already", index.index);
}

bool NetworkManager::Impl::HandleCallItem(Peer& peer, NetworkObject& object, NetworkBehaviour& behaviour,
                                          const msg::Item& item) {
  const bool atServer = m.IsServer();
  const char* what = atServer ? "a server call" : "a client broadcast";
  msg::CallItem call;
  if (item.headIndex >= 0) {
    call.index = static_cast<uint8_t>(item.headIndex);
    call.args = item.body;
  } else if (!msg::Read(item.body, call)) {
    Drop(&peer, what, "a call item does not decode");
    return false;
  }
  uint32_t callId = call.callId;
  if (call.index != protocol::kCallIdFollows && !peer.received.Find(call.index, callId)) {
    Drop(&peer, what, "call index {} was never named", call.index);
    return false;
  }
  return PostCall(peer.clientId, atServer, object, behaviour.behaviourIndex_, callId, call.args);
}

bool NetworkManager::Impl::CheckCall(ClientId from, bool atServer, NetworkObject& object, uint8_t behaviour,
                                     uint32_t callId, PendingEvent& out) {
  const char* what = atServer ? "a server call" : "a client broadcast";
  RpcBase* rpc = object.behaviours_[behaviour]->FindRpc(callId);
  const RpcBase::Kind kind = atServer ? RpcBase::Kind::Server : RpcBase::Kind::Client;
  if (rpc == nullptr || rpc->kind() != kind) {
    Drop(from, what, "unknown call id {}", callId);
    return false;
  }
  if (atServer && from != object.owner_) {
    if (Peer* peer = sessions.Find(from)) ++peer->counters.dropped;
    limiter.Write(RateLimitedLog::Kind::Ownership, engine::LogLevel::Error, Now(), kOwnershipError);
    return false;
  }
  out.kind = PendingEvent::Kind::Call;
  out.client = from;
  out.object = &object;
  out.behaviour = behaviour;
  out.atServer = atServer;
  out.callId = callId;
  return true;
}

bool NetworkManager::Impl::PostCall(ClientId from, bool atServer, NetworkObject& object, uint8_t behaviour,
                                    uint32_t callId, std::span<const uint8_t> args) {
  // A call like the one before it passes the same checks: nothing the checks read changes while
  // the receive loop runs.
  if (events.JoinCall(from, atServer, &object, behaviour, callId, args)) return true;
  PendingEvent e;
  if (!CheckCall(from, atServer, object, behaviour, callId, e)) return false;
  events.PostCall(e, args);
  return true;
}

void NetworkManager::Impl::PublishCalls(PendingEvent& e) {
  RpcBase* rpc = FindCall(e);
  if (rpc == nullptr) return;
  const uint64_t clears = events.Clears();
  size_t at = 0;
  for (uint32_t i = 0; i < e.count; ++i) {
    // A body may have stopped the layer, despawned or destroyed the object: the rest is dropped
    // (so the component and its call found above are still there when the loop goes on).
    if (i > 0 && (events.CurrentDropped(clears) || e.object->gameObject().IsDestroyed())) return;
    // The bytes are read afresh each time: a body may have posted events that moved them.
    DeferredEvents::CallArgs calls(events.BytesOf(e).subspan(at));
    std::span<const uint8_t> args;
    if (!calls.Next(args)) return;
    at += calls.position();
    RunCall(e, *rpc, args);
  }
}

RpcBase* NetworkManager::Impl::FindCall(const PendingEvent& e) const {
  NetworkBehaviour* behaviour = e.object->behaviours_.at(e.behaviour);
  return behaviour == nullptr ? nullptr : behaviour->FindRpc(e.callId);
}

void NetworkManager::Impl::PublishCall(PendingEvent& e, std::span<const uint8_t> args) {
  if (RpcBase* rpc = FindCall(e)) RunCall(e, *rpc, args);
}

void NetworkManager::Impl::RunCall(PendingEvent& e, RpcBase& rpc, std::span<const uint8_t> args) {
  std::string error;
  Reader r(args);
  const RpcBase::Outcome outcome = rpc.Invoke(r, error);
  if (outcome != RpcBase::Outcome::Ran) ReportCall(e, rpc, outcome, error);
}

void NetworkManager::Impl::ReportCall(const PendingEvent& e, const RpcBase& rpc, RpcBase::Outcome outcome,
                                      const std::string& error) {
  switch (outcome) {
    case RpcBase::Outcome::Ran: return;
    case RpcBase::Outcome::BadArguments:
      return Drop(e.client, e.atServer ? "a server call" : "a client broadcast", "the arguments of call {} do not decode",
                  rpc.id());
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
    PendingEvent e;
    if (!CheckCall(kServerClientId, call.toServer, *object, call.behaviour, call.callId, e)) continue;
    if (now) {
      PublishCall(e, call.args);  // just before a despawn: the despawn follows
    } else {
      events.PostCall(e, call.args);
    }
  }
}

}  // namespace skiprock::net
