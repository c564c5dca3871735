#pragma once
// The server's shared stream: one compressed stream for every client that is in step with it. In
// the usual send every approved client gets the same packet, so it is compressed once and the same
// piece goes to each, instead of ten compressors each coding the same bytes against their own copy
// of the same history.
//
// A client is in step when it has read every piece since the stream last started. A send that gives
// a client other bytes (its approval and first spawns, call indexes it has not been told, a packet
// split at the limit) goes on that client's own stream, and the client is out of step from then on:
// it missed a piece. It comes back when the stream next starts afresh, which happens when clients
// are out of step and none is in it any more, or the stream has run for `kRestartAfterSeconds`:
// a start loses the history, so it is not made at every join.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/netcode/stream_compression.h"
#include "platform/netcode/transport.h"
#include "platform/netcode/types.h"

namespace skiprock::net {

class SharedStream {
 public:
  /// Game seconds a stream runs at least before clients out of step make it start afresh.
  static constexpr float kRestartAfterSeconds = 2.0f;

  /// Decides who reads this send's piece: `takers` (sorted) are the connections that get the
  /// shared packet whole in this send. Starts the stream afresh when that is due; afterwards
  /// `Follows` tells which takers get the piece (the others need the packet on their own streams).
  /// A stream is read by a connection, not by a client: a client that takes up its session on a
  /// new connection has to be brought into step again.
  void Begin(std::span<const ConnectionId> takers, float now);
  bool Follows(ConnectionId connection) const;
  bool AnyFollower() const { return !members_.empty(); }
  /// The piece of `packet`, framed as a packet of its own, into `out`. False when the compressor
  /// failed; the stream then starts afresh at the next send, and no follower may read on.
  bool Pack(std::span<const uint8_t> packet, std::vector<uint8_t>& out);
  /// Forgets the stream and its followers (a new session).
  void Reset();

 private:
  std::unique_ptr<StreamCompressor> compressor_;
  /// The connections in step, sorted.
  std::vector<ConnectionId> members_;
  float startedAt_ = 0.0f;
  /// The next piece starts the stream.
  bool starting_ = false;
};

}  // namespace skiprock::net
