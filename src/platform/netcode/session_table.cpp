/*
 * Keeps peers by client id, with a second map from transport connection to client id, so a lookup
 * by connection goes through both. Open, Rebind and Close change the two maps together. Close and
 * CloseAll add an entry's counters to a running sum, so Totals still includes traffic of
 * connections that are gone.
 */
#include "platform/netcode/session_table.h"

namespace skiprock::net {

Peer& SessionTable::Open(ClientId client, ConnectionId connection, PeerState state, float now) {
  Peer& peer = peers_[client];
  peer = Peer{};
  peer.connection = connection;
  peer.clientId = client;
  peer.state = state;
  peer.connectedAt = now;
  byConnection_[connection] = client;
  return peer;
}

Peer* SessionTable::Find(ClientId client) {
  auto it = peers_.find(client);
  return it == peers_.end() ? nullptr : &it->second;
}

const Peer* SessionTable::Find(ClientId client) const {
  auto it = peers_.find(client);
  return it == peers_.end() ? nullptr : &it->second;
}

Peer* SessionTable::ByConnection(ConnectionId connection) {
  auto it = byConnection_.find(connection);
  return it == byConnection_.end() ? nullptr : Find(it->second);
}

Peer& SessionTable::Rebind(ClientId from, ClientId to) {
  auto it = peers_.find(from);
  // `from` must be present, as the iterator is used unchecked. The entry is moved out before the
  // erase destroys it, so callers go on with the returned reference.
  Peer moved = std::move(it->second);
  peers_.erase(it);
  moved.clientId = to;
  byConnection_[moved.connection] = to;
  return peers_[to] = std::move(moved);
}

void SessionTable::Close(ClientId client) {
  auto it = peers_.find(client);
  if (it == peers_.end()) return;
  closed_ += it->second.counters;
  byConnection_.erase(it->second.connection);
  peers_.erase(it);
}

void SessionTable::CloseAll() {
  for (auto& [id, peer] : peers_) closed_ += peer.counters;
  peers_.clear();
  byConnection_.clear();
}

NetworkCounters SessionTable::Totals() const {
  NetworkCounters total = closed_;
  for (const auto& [id, peer] : peers_) total += peer.counters;
  return total;
}

}  // namespace skiprock::net
