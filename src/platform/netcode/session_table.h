#pragma once
// Sessions: one entry per connection (on a server each remote client, on a client its server),
// found by client id or by transport connection, and the traffic counters of the run.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/netcode/call_indexes.h"
#include "platform/netcode/network_counters.h"
#include "platform/netcode/stream_compression.h"
#include "platform/netcode/transport.h"
#include "platform/netcode/types.h"

namespace skiprock::net {

enum class PeerState : uint8_t {
  AwaitingRequest,  ///< connected; its connect request has not arrived
  AwaitingAnswer,   ///< the approval callback has not answered
  Approved,
  Closing,  ///< refused; the transport closes it
};

struct Peer {
  ConnectionId connection = 0;
  ClientId clientId = 0;
  PeerState state = PeerState::AwaitingRequest;
  /// It was approved at some point (a peer cut off later is Closing, yet its objects must go).
  bool approved = false;
  float connectedAt = 0.0f;
  uint64_t approvalTicket = 0;
  /// What it presents to take this session up again after its connection dropped (approved
  /// peers of a server that holds seats).
  std::optional<ResumeToken> resumeToken;
  /// The first entry of the outbox's log meant for this connection (it was approved then).
  size_t from = 0;
  /// Call indexes this connection has been told.
  CallIndexSet learned;
  /// What the indexes it sends name.
  CallIndexBook received;
  /// The peer reads compressed packets.
  bool compress = false;
  /// The two directions of the connection's compressed stream, made when first needed.
  std::unique_ptr<StreamCompressor> compressor;
  std::unique_ptr<StreamDecompressor> decompressor;
  /// On a client: its reading of the server's shared stream, made at the stream's start.
  std::unique_ptr<StreamDecompressor> sharedDecompressor;
  /// Malformed messages it may still send before it is cut off (refilled over time), and the game
  /// time of the last refill.
  float malformedBudget = 0.0f;
  float malformedAt = 0.0f;
  /// Past its budget, or its compressed stream broke: nothing more from it is read, and it is
  /// disconnected, with this reason.
  bool cut = false;
  const char* cutReason = "too many malformed messages";
  NetworkCounters counters;
};

class SessionTable {
 public:
  /// A new entry for `client` on `connection`.
  Peer& Open(ClientId client, ConnectionId connection, PeerState state, float now);
  Peer* Find(ClientId client);
  const Peer* Find(ClientId client) const;
  Peer* ByConnection(ConnectionId connection);
  /// Moves the entry of `from` to `to` (a connection that took up `to`'s session); `to` must be free.
  Peer& Rebind(ClientId from, ClientId to);
  /// Forgets one entry; its counters go into the run's totals.
  void Close(ClientId client);
  /// Forgets every entry (their counters kept in the totals).
  void CloseAll();

  std::map<ClientId, Peer>& peers() { return peers_; }
  const std::map<ClientId, Peer>& peers() const { return peers_; }
  /// The id of the next connection a server accepts (1, 2, ...; never reused in a run).
  ClientId NextClientId() { return nextClientId_++; }
  /// Every connection of the run so far, closed ones included.
  NetworkCounters Totals() const;

 private:
  std::map<ClientId, Peer> peers_;
  std::unordered_map<ConnectionId, ClientId> byConnection_;
  ClientId nextClientId_ = 1;
  NetworkCounters closed_;
};

}  // namespace skiprock::net
