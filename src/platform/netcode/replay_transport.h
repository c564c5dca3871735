#pragma once
// A transport that plays one segment of a recording back: the one connection a client makes is
// "answered" by the segment's messages, each delivered once the playback's position (set by its
// player before each poll) reaches its stamp. What the client sends goes nowhere. The client's
// networking layer runs unchanged over it, so a replay is drawn by the ordinary client code.
#include <memory>

#include "platform/netcode/recording.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {

class ReplayTransport final : public Transport {
 public:
  ReplayTransport(std::shared_ptr<const Recording> recording, size_t segment);

  bool Listen(uint16_t) override { return false; }
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return 0; }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  /// The connect is reported, then (in the same poll) every message stamped at or before the
  /// position.
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float) override {}
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return 1 << 20; }

  /// The recording's game time the playback stands at.
  void SetPosition(float position) { position_ = position; }
  float position() const { return position_; }
  /// Every message of the segment has been delivered.
  bool Finished() const { return next_ >= segment().messages.size(); }

 private:
  static constexpr ConnectionId kConnection = 1;
  enum class State { Idle, Connecting, Open, Closing, Closed };
  const RecordedSegment& segment() const { return recording_->segments[segment_]; }

  std::shared_ptr<const Recording> recording_;
  size_t segment_;
  State state_ = State::Idle;
  float position_ = 0.0f;
  size_t next_ = 0;
  TransportCounters counters_;
};

}  // namespace skiprock::net
