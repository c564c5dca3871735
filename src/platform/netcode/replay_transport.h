#pragma once
// A transport that plays a recording back: the one connection a client makes is "answered" by the
// recorded messages, each delivered once the game time since the connect reaches its stamp (plus
// `from`, to start part-way). What the client sends goes nowhere. The client's networking layer
// runs unchanged over it, so a replay is drawn by the ordinary client code.
#include <memory>

#include "platform/netcode/recording.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {

class ReplayTransport final : public Transport {
 public:
  /// `from`: game time of the recording that the first Poll after the connect stands at.
  explicit ReplayTransport(std::shared_ptr<const Recording> recording, float from = 0.0f);

  bool Listen(uint16_t) override { return false; }
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return 0; }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float) override {}
  TransportCounters Counters(ConnectionId connection) const override;
  size_t MaxMessageSize() const override { return 1 << 20; }

  /// The recording's game time that the last Poll reached.
  float position() const { return position_; }
  /// Every message has been delivered.
  bool Finished() const { return next_ >= recording_->messages.size(); }

 private:
  static constexpr ConnectionId kConnection = 1;
  enum class State { Idle, Connecting, Open, Closing, Closed };

  std::shared_ptr<const Recording> recording_;
  float from_;
  State state_ = State::Idle;
  bool started_ = false;
  float startedAt_ = 0.0f;
  float position_ = 0.0f;
  size_t next_ = 0;
  TransportCounters counters_;
};

}  // namespace skiprock::net
