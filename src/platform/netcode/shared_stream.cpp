/*
 * Compresses a packet once for the connections that have read the stream from its start. Begin
 * settles who they are for this send, Follows answers from that list, and Pack then produces the
 * piece, so Begin has to come first in each send.
 */
#include "platform/netcode/shared_stream.h"

#include <algorithm>

#include "platform/netcode/messages.h"
#include "platform/netcode/wire.h"

namespace skiprock::net {

void SharedStream::Begin(std::span<const ConnectionId> takers, float now) {
  // Whoever does not take this piece misses it.
  std::vector<ConnectionId> inStep;
  // Both ranges must be sorted; the result is sorted too, as the binary search in Follows
  // requires.
  std::set_intersection(members_.begin(), members_.end(), takers.begin(), takers.end(), std::back_inserter(inStep));
  const bool someoneOut = inStep.size() < takers.size();
  // With members 1 and 2 and takers 1, 2 and 3, a stream 1.5 s old goes on without 3; at 2 s it
  // restarts with all three.
  if (compressor_ == nullptr || (someoneOut && (inStep.empty() || now - startedAt_ >= kRestartAfterSeconds))) {
    compressor_ = std::make_unique<StreamCompressor>();
    members_.assign(takers.begin(), takers.end());
    startedAt_ = now;
    starting_ = true;
    return;
  }
  members_ = std::move(inStep);
}

bool SharedStream::Follows(ConnectionId connection) const {
  return std::binary_search(members_.begin(), members_.end(), connection);
}

bool SharedStream::Pack(std::span<const uint8_t> packet, std::vector<uint8_t>& out) {
  Writer head(8);
  msg::Write(head, msg::SharedStreamPacket{starting_, static_cast<uint32_t>(packet.size()), {}});
  out.assign(head.bytes().begin(), head.bytes().end());
  if (compressor_ == nullptr || !compressor_->Compress(packet, out)) {
    Reset();
    return false;
  }
  starting_ = false;
  return true;
}

void SharedStream::Reset() {
  compressor_.reset();
  members_.clear();
  starting_ = false;
}

}  // namespace skiprock::net
