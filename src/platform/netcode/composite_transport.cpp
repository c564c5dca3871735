/*
 * Joins several transports into one by folding the door's index into each connection id: Poll
 * turns a door's own id into an outer id, and Route undoes this for the calls that name a
 * connection. Listen, Poll, Flush, Shutdown and SetTimeout go to the doors in the order they were
 * added. An id depends on its door's position in doors_, so doors are only ever appended.
 */
#include "platform/netcode/composite_transport.h"

#include <algorithm>
#include <limits>

#include "platform/engine/log.h"

namespace skiprock::net {

void CompositeTransport::AddDoor(std::unique_ptr<Transport> door, std::optional<uint16_t> port) {
  if (door == nullptr) return;
  // The fold has room for indexes 0 to 3 only: an index of 4 would give the same remainder as door
  // 0.
  if (doors_.size() >= kMaxDoors) {
    engine::Log::Error("composite transport: at most {} doors; this one is not added", kMaxDoors);
    return;
  }
  doors_.push_back(Door{std::move(door), port});
}

// Inverse of the fold in Poll: with four doors, id 9 is door 1 (9 % 4) and that door's connection
// 2 (9 / 4). Null for id 0 or a door that was not added, and then *inner is left as it was.
Transport* CompositeTransport::Route(ConnectionId connection, ConnectionId* inner) const {
  const size_t i = connection % kMaxDoors;
  if (connection == 0 || i >= doors_.size()) return nullptr;
  *inner = connection / kMaxDoors;
  return doors_[i].transport.get();
}

bool CompositeTransport::Listen(uint16_t port) {
  for (size_t i = 0; i < doors_.size(); ++i) {
    if (!doors_[i].transport->Listen(doors_[i].port.value_or(port))) {
      // Doors before i are already listening, so they are shut down to leave no half-open server.
      for (size_t j = 0; j < i; ++j) doors_[j].transport->Shutdown();
      return false;
    }
  }
  return !doors_.empty();
}

bool CompositeTransport::Connect(const std::string& host, uint16_t port) {
  return !doors_.empty() && doors_[0].transport->Connect(host, port);
}

bool CompositeTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  ConnectionId inner = 0;
  Transport* door = Route(connection, &inner);
  return door != nullptr && door->Send(inner, message);
}

void CompositeTransport::Poll(float now, std::vector<TransportEvent>& events) {
  for (size_t i = 0; i < doors_.size(); ++i) {
    // Each door polls into an emptied scratch list, so only its own events get its index, not
    // those already in the caller's list.
    scratch_.clear();
    doors_[i].transport->Poll(now, scratch_);
    for (TransportEvent& e : scratch_) {
      // An id past what the fold can carry would alias another connection: never in practice
      // (a billion connections), but refused rather than mixed up.
      if (e.connection > std::numeric_limits<ConnectionId>::max() / kMaxDoors) continue;
      e.connection = e.connection * kMaxDoors + static_cast<ConnectionId>(i);
      events.push_back(std::move(e));
    }
  }
}

void CompositeTransport::Flush() {
  for (Door& d : doors_) d.transport->Flush();
}

void CompositeTransport::Disconnect(ConnectionId connection) {
  ConnectionId inner = 0;
  if (Transport* door = Route(connection, &inner)) door->Disconnect(inner);
}

void CompositeTransport::Shutdown() {
  for (Door& d : doors_) d.transport->Shutdown();
}

void CompositeTransport::Trust(ConnectionId connection) {
  ConnectionId inner = 0;
  if (Transport* door = Route(connection, &inner)) door->Trust(inner);
}

void CompositeTransport::SetTimeout(float seconds) {
  for (Door& d : doors_) d.transport->SetTimeout(seconds);
}

TransportCounters CompositeTransport::Counters(ConnectionId connection) const {
  ConnectionId inner = 0;
  const Transport* door = Route(connection, &inner);
  return door != nullptr ? door->Counters(inner) : TransportCounters{};
}

size_t CompositeTransport::MaxMessageSize() const {
  // Starting from the largest value lets the first door set the minimum; without doors the answer
  // is 0.
  size_t smallest = doors_.empty() ? 0 : std::numeric_limits<size_t>::max();
  for (const Door& d : doors_) smallest = std::min(smallest, d.transport->MaxMessageSize());
  return smallest;
}

}  // namespace skiprock::net
