#pragma once
// A bad link on one machine: a Transport that wraps another (ENet, WebSocket, ...) and puts every
// message, each way, through the in-memory link's model (LinkModel) on the wall clock. The inner
// transport stays one reliable ordered stream, so the model acts as such a stream over a bad link
// would: each message is late by the latency and a draw of the jitter, a lost datagram costs a
// retransmission interval (and may be lost again), a message never overtakes the one before it
// (head-of-line), and a duplicate is counted but, as on any reliable stream, dropped. A cut drops
// everything for its length and ends the connections the way a silence does; a connect begun
// during a cut gets through when it ends, as a handshake's retries would, unless the timeout came
// first (then it fails, as a connect to a dead address does).
//
//   --net-sim latency=120,jitter=40,loss=5,dup=1[,cut=60+8][,seed=7]
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/netcode/link_model.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {

struct NetSimOptions {
  LinkConditions conditions;
  /// Everything is dropped from `cutAt` seconds after the start for `cutFor` seconds.
  std::optional<float> cutAt;
  float cutFor = 0.0f;
  uint64_t seed = 1;

  /// "latency=MS,jitter=MS,loss=PCT,dup=PCT,cut=S+S,seed=N" (any subset, any order); on a bad
  /// list, nothing and a named reason in `error`.
  static std::optional<NetSimOptions> Parse(const std::string& conditions, std::string* error);
  /// One line for the start-up warning.
  std::string Describe() const;
};

class SimulatedLinkTransport final : public Transport {
 public:
  using Clock = std::function<double()>;
  /// `clock`: seconds on any steady scale (default: the steady clock).
  SimulatedLinkTransport(std::unique_ptr<Transport> inner, const NetSimOptions& options, Clock clock = {});

  bool Listen(uint16_t port) override { return inner_->Listen(port); }
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return inner_->LocalPort(); }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Flush() override {}  // what is held back goes when it is due
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  void Trust(ConnectionId connection) override { inner_->Trust(connection); }
  TransportCounters Counters(ConnectionId connection) const override { return inner_->Counters(connection); }
  size_t MaxMessageSize() const override { return inner_->MaxMessageSize(); }

  Transport& inner() { return *inner_; }
  /// Messages dropped by a cut, and duplicates the reliable stream swallowed (for tests).
  uint64_t cutMessages() const { return cutMessages_; }
  uint64_t duplicates() const { return duplicates_; }

 private:
  struct Held {
    double due = 0.0;
    TransportEvent event;  ///< outgoing: Data with the message; incoming: what the inner reported
  };
  struct Line {
    std::deque<Held> out, in;
    double lastOutDue = 0.0, lastInDue = 0.0;
    bool closing = false;
    /// The inner connection was told to close.
    bool innerClosed = false;
  };
  void CloseInner(ConnectionId id, Line& line);
  double Now() const;
  bool Cut(double now) const;
  /// When a message handed over at `now` arrives, after the one before it.
  double Due(double now, double& last);
  void Release(double now, std::vector<TransportEvent>& events);
  /// Connects begun during the cut: made when it ends, or failed at the timeout.
  void TakeUpDeferredConnects(double now, std::vector<TransportEvent>& events);

  std::unique_ptr<Transport> inner_;
  NetSimOptions options_;
  LinkModel model_;
  Clock clock_;
  double start_ = 0.0;
  float timeout_ = 5.0f;
  std::map<ConnectionId, Line> lines_;
  struct DeferredConnect {
    std::string host;
    uint16_t port = 0;
    double at = 0.0;
  };
  std::vector<DeferredConnect> deferred_;
  /// Connections this wrapper closed because a cut outlasted the timeout (reported TimedOut).
  std::set<ConnectionId> silenced_;
  uint64_t cutMessages_ = 0;
  uint64_t duplicates_ = 0;
};

}  // namespace skiprock::net
