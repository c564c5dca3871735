#include "platform/netcode/replay_transport.h"

namespace skiprock::net {

ReplayTransport::ReplayTransport(std::shared_ptr<const Recording> recording, float from)
    : recording_(std::move(recording)), from_(from) {}

bool ReplayTransport::Connect(const std::string& /*host*/, uint16_t /*port*/) {
  if (state_ != State::Idle && state_ != State::Closed) return false;
  state_ = State::Connecting;
  started_ = false;
  next_ = 0;
  return true;
}

bool ReplayTransport::Send(ConnectionId connection, std::span<const uint8_t> message) {
  if (connection != kConnection || state_ != State::Open) return false;
  counters_.bytesOut += message.size();
  ++counters_.messagesOut;
  return true;
}

void ReplayTransport::Poll(float now, std::vector<TransportEvent>& events) {
  switch (state_) {
    case State::Connecting:
      state_ = State::Open;
      events.push_back(TransportEvent{TransportEvent::Type::Connected, kConnection, {}, {}});
      return;
    case State::Closing:
      state_ = State::Closed;
      events.push_back(
          TransportEvent{TransportEvent::Type::Disconnected, kConnection, {}, DisconnectReason::ClosedLocally});
      return;
    case State::Open: break;
    default: return;
  }
  if (!started_) {
    started_ = true;
    startedAt_ = now;
  }
  position_ = from_ + (now - startedAt_);
  const auto& messages = recording_->messages;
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
