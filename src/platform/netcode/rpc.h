#pragma once
// Remote calls of a NetworkBehaviour, addressed by a fixed 32-bit id and typed by their arguments
// (each argument needs a Serializer<T>; they are written in declaration order).
//
// ServerRpc: sent by the owning client to the server, whose body runs there. On a client that does
// not own the object the call logs "Only the owner can invoke a ServerRpc that requires ownership!"
// and sends nothing; the server refuses such a call the same way should one arrive. A host's own
// call goes through the receive path of its server half. On a process that is neither client nor
// host it does nothing.
//
// ClientRpc: sent by the server to every connected client, whose body runs there; a host's own
// client runs it too. The server's own call does not run the body; on a process that is not the
// server it does nothing.
//
// A body that throws is caught by the receiver and logged as "Unhandled RPC Exception:\n {0}";
// later calls are handled normally.
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/netcode/network_behaviour.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

namespace detail {

template <class... Args>
constexpr bool kFixedArgs = sizeof...(Args) > 0 && (FixedWireType<std::decay_t<Args>> && ...);

template <class... Args>
constexpr size_t kFixedArgsSize = (size_t{0} + ... + FixedWire<std::decay_t<Args>>::kSize);

/// Arguments of one encoded size, written into `p`.
template <class... Args>
void PutArgs(uint8_t* p, const Args&... args) {
  ((FixedWire<std::decay_t<Args>>::Put(p, args), p += FixedWire<std::decay_t<Args>>::kSize), ...);
}

template <class... Args>
void WriteArgs(Writer& w, const Args&... args) {
  if constexpr (kFixedArgs<Args...>) {
    // The same bytes, written into room taken once.
    PutArgs(w.AppendRoom(kFixedArgsSize<Args...>), args...);
  } else {
    (Serializer<std::decay_t<Args>>::Write(w, args), ...);
  }
}

/// Reads every argument; false when one does not decode or bytes are left over.
template <class... Values>
bool ReadArgs(std::span<const uint8_t> bytes, std::tuple<Values...>& values) {
  if constexpr (kFixedArgs<Values...>) {
    if (bytes.size() != kFixedArgsSize<Values...>) return false;
    const uint8_t* p = bytes.data();
    return std::apply(
        [&p](auto&... v) {
          return (true && ... &&
                  (FixedWire<std::decay_t<decltype(v)>>::Get(p, v) &&
                   (p += FixedWire<std::decay_t<decltype(v)>>::kSize, true)));
        },
        values);
  } else {
    Reader r(bytes);
    const bool decoded = std::apply(
        [&r](auto&... v) { return (true && ... && Serializer<std::decay_t<decltype(v)>>::Read(r, v)); }, values);
    return decoded && r.ok() && r.remaining() == 0;
  }
}

/// The arguments of the call being sent; reused so that a call costs no allocation. Sending never
/// runs a body, so one buffer per thread is enough.
inline Writer& ArgumentScratch() {
  thread_local Writer scratch(64);
  scratch.Clear();
  return scratch;
}

/// Makes one call: its arguments go straight into the layer's log (no copy on the way) when the
/// sending rules let it go.
template <class... Args>
void SendCall(NetworkBehaviour& owner, bool toServer, uint32_t id, const Args&... args) {
  NetworkManager* m = owner.networkManager();
  if (m == nullptr) return;
  if constexpr (kFixedArgs<Args...>) {
    constexpr size_t size = kFixedArgsSize<Args...>;
    const NetworkManager::CallRoom room = m->BeginCall(owner, toServer, id, size);
    if (room.bytes == nullptr) return;
    PutArgs(room.bytes, args...);
    if (room.keepLocal) m->KeepLocalCall({room.bytes, size});
  } else {
    // Of a size known only once written.
    Writer& w = ArgumentScratch();
    WriteArgs(w, args...);
    const NetworkManager::CallRoom room = m->BeginCall(owner, toServer, id, w.size());
    if (room.bytes == nullptr) return;
    if (w.size() > 0) std::memcpy(room.bytes, w.bytes().data(), w.size());
    if (room.keepLocal) m->KeepLocalCall({room.bytes, w.size()});
  }
}

template <class... Args>
RpcBase::Outcome ReadAndRun(std::span<const uint8_t> args, const std::function<void(Args...)>& body,
                            std::string& error) {
  std::tuple<std::decay_t<Args>...> values;
  if (!ReadArgs(args, values)) return RpcBase::Outcome::BadArguments;
  if (!body) return RpcBase::Outcome::Ran;
  try {
    std::apply(body, std::move(values));
  } catch (const std::exception& e) {
    error = e.what();
    return RpcBase::Outcome::Threw;
  } catch (...) {
    error = "unknown exception";
    return RpcBase::Outcome::Threw;
  }
  return RpcBase::Outcome::Ran;
}

}  // namespace detail

template <class... Args>
class ServerRpc final : public RpcBase {
 public:
  ServerRpc(NetworkBehaviour* owner, uint32_t id, std::function<void(Args...)> body)
      : RpcBase(owner, id, Kind::Server), body_(std::move(body)) {}

  void operator()(const Args&... args) { detail::SendCall(*owner_, true, id_, args...); }

  Outcome Invoke(std::span<const uint8_t> args, std::string& error) override {
    return detail::ReadAndRun<Args...>(args, body_, error);
  }

 private:
  std::function<void(Args...)> body_;
};

template <class... Args>
class ClientRpc final : public RpcBase {
 public:
  ClientRpc(NetworkBehaviour* owner, uint32_t id, std::function<void(Args...)> body)
      : RpcBase(owner, id, Kind::Client), body_(std::move(body)) {}

  void operator()(const Args&... args) { detail::SendCall(*owner_, false, id_, args...); }

  Outcome Invoke(std::span<const uint8_t> args, std::string& error) override {
    return detail::ReadAndRun<Args...>(args, body_, error);
  }

 private:
  std::function<void(Args...)> body_;
};

}  // namespace skiprock::net
