#pragma once
// One transport made of several: a server that listens on more than one door (ENet on UDP and
// WebSocket on TCP) behind the one `Transport` the networking layer holds. Connection ids are the
// doors' ids with the door's number folded in, so they stay unique and are never reused.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/netcode/transport.h"

namespace skiprock::net {

class CompositeTransport final : public Transport {
 public:
  /// Adds a door. `port` is where it listens; none: the port Listen is given. Door 0 also makes
  /// the outgoing connections and gives LocalPort.
  void AddDoor(std::unique_ptr<Transport> door, std::optional<uint16_t> port = std::nullopt);
  size_t DoorCount() const { return doors_.size(); }
  Transport& door(size_t i) { return *doors_.at(i).transport; }
  /// The port door `i` listens on (after Listen), or 0.
  uint16_t DoorPort(size_t i) const { return doors_.at(i).transport->LocalPort(); }
  /// Which door a connection came through.
  size_t DoorOf(ConnectionId connection) const { return connection % kMaxDoors; }

  /// Listens on every door; false (and none listening) when one cannot.
  bool Listen(uint16_t port) override;
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override { return doors_.empty() ? 0 : DoorPort(0); }
  bool Send(ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<TransportEvent>& events) override;
  void Flush() override;
  void Disconnect(ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  void Trust(ConnectionId connection) override;
  TransportCounters Counters(ConnectionId connection) const override;
  /// The smallest of the doors' largest messages: what the layer sends must fit every door.
  size_t MaxMessageSize() const override;

  static constexpr uint32_t kMaxDoors = 4;

 private:
  struct Door {
    std::unique_ptr<Transport> transport;
    std::optional<uint16_t> port;
  };
  Transport* Route(ConnectionId connection, ConnectionId* inner) const;

  std::vector<Door> doors_;
  std::vector<TransportEvent> scratch_;
};

}  // namespace skiprock::net
