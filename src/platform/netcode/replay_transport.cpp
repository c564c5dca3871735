/*
 * Drives the recorded messages through a small connection state machine. Connect arms it, the
 * following Poll reports the connection and hands out what is due, and Disconnect is answered by
 * an event from a later Poll, which delivers no more messages. The player's position decides how
 * far next_ advances through the segment. Shutdown closes at once, without an event.
 */
#include "platform/netcode/replay_transport.h"

namespace skiprock::net {

namespace {
const RecordedSegment kNoSegment;
}

ReplayTransport::ReplayTransport(std::shared_ptr<const Recording> recording, size_t segment)
    : recording_(std::move(recording)), segment_(segment) {
  // segment() indexes without a check, so one segment must exist. With 3 segments, index 3 lands
  // here too. The shared recording is const, hence the copy.
  if (segment_ >= recording_->segments.size()) {
    // A recording without messages: a connection that never hears anything.
    auto empty = std::make_shared<Recording>(*recording_);
    empty->segments.assign(1, kNoSegment);
    recording_ = std::move(empty);
    segment_ = 0;
  }
}

bool ReplayTransport::Connect(const std::string& /*host*/, uint16_t /*port*/) {
  if (state_ != State::Idle && state_ != State::Closed) return false;
  state_ = State::Connecting;
  next_ = 0;
  return true;
}

bool ReplayTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  if (connection != kConnection || state_ != State::Open) return false;
  counters_.bytesOut += message.size();
  ++counters_.messagesOut;
  return true;
}

void ReplayTransport::Poll(float /*now*/, std::vector<TransportEvent>& events) {
  switch (state_) {
    case State::Connecting:
      state_ = State::Open;
      events.push_back(TransportEvent{TransportEvent::Type::Connected, kConnection, {}, {}});
      break;
    case State::Closing:
      state_ = State::Closed;
      events.push_back(
          TransportEvent{TransportEvent::Type::Disconnected, kConnection, {}, DisconnectReason::ClosedLocally});
      return;
    case State::Open: break;
    default: return;
  }
  const auto& messages = segment().messages;
  // Stops at the first message still ahead: stamps 1.0, 1.5 and 2.0 with position 1.5 deliver two
  // and leave next_ at 2.
  while (next_ < messages.size() && messages[next_].time <= position_) {
    const RecordedMessage& m = messages[next_++];
    counters_.bytesIn += m.bytes.size();
    ++counters_.messagesIn;
    events.push_back(TransportEvent{TransportEvent::Type::Data, kConnection, m.bytes, {}});
  }
}

void ReplayTransport::Disconnect(ConnectionId connection) {
  if (connection == kConnection && state_ == State::Open) state_ = State::Closing;
}

void ReplayTransport::Shutdown() { state_ = State::Closed; }

TransportCounters ReplayTransport::Counters(ConnectionId connection) const {
  return connection == kConnection ? counters_ : TransportCounters{};
}

}  // namespace skiprock::net
