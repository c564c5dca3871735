#pragma once
// Measures what a server puts on the wire, from below the networking layer: a transport that
// wraps the real one, reads every packet the layer sends and receives, and at each frame's end
// estimates the datagrams that ENet over IPv4 would make of them.
//
// Two figures per connection come out of it:
// - wire: the layer's packet bytes, plus for every frame that sent something ENet's command and
//   datagram headers (fragmenting what does not fit the MTU) and the IPv4 and UDP headers;
// - floor: the bytes of the state changes themselves (a brick status change is a brick index and a
//   status byte, 3 bytes; a contact correction a position and a velocity, 20 bytes), plus one
//   datagram's headers for every frame that carried any of them.
// It also sorts every sent byte by what it carried (spawns, each replicated field, each call), so a
// missed goal shows where the bytes go.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/netcode/call_indexes.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/stream_compression.h"
#include "platform/netcode/transport.h"
#include "platform/netcode/types.h"

namespace skiprock::net {
class NetworkManager;
}

namespace skiprock::bench {

/// Sizes of ENet 1.3 over IPv4 (from enet/protocol.h), bytes.
struct EnetWireModel {
  size_t mtu;              ///< ENet's default MTU: its datagram without the IP and UDP headers
  size_t protocolHeader;   ///< per datagram: peer id and sent time
  size_t reliableCommand;  ///< per reliable packet that fits a datagram: command header + length
  size_t fragmentCommand;  ///< per fragment of a larger packet
  size_t acknowledge;      ///< per acknowledged reliable command
  size_t ipUdpHeaders;     ///< IPv4 (20) + UDP (8)

  static EnetWireModel Enet13();
  /// Headers of the smallest datagram that carries one reliable packet.
  size_t DatagramFloor() const { return protocolHeader + reliableCommand + ipUdpHeaders; }
};

class WireMeter final : public net::Transport {
 public:
  struct Category {
    uint64_t messages = 0;
    uint64_t bytes = 0;
  };
  struct Totals {
    uint64_t packetBytesOut = 0;  ///< the layer's packets to the clients
    uint64_t packetsOut = 0;
    uint64_t datagramsOut = 0;           ///< estimated, data-carrying
    uint64_t wireBytesOut = 0;           ///< packets + ENet command and datagram headers + IPv4/UDP
    uint64_t commandHeaderBytes = 0;     ///< of them, ENet's per-packet (and per-fragment) commands
    uint64_t compressionSavedBytes = 0;  ///< what the layer's compression took off its packets
    uint64_t datagramHeaderBytes = 0;    ///< of them, ENet's, IPv4's and UDP's per-datagram headers
    uint64_t ackBytesOut = 0;            ///< ENet acknowledgements of the clients' packets (extra)
    uint64_t ackOnlyDatagrams = 0;       ///< frames with acknowledgements but no data
    uint64_t packetBytesIn = 0;          ///< the clients' packets to the server
    uint64_t packetsIn = 0;
    uint64_t brickChanges = 0;      ///< status list changes sent (one per change per client)
    uint64_t captures = 0;          ///< of them, a brick set to a player
    uint64_t corrections = 0;       ///< contact corrections sent (one per contact per client)
    uint64_t floorChangeBytes = 0;  ///< 3 per brick change + 20 per correction
    uint64_t floorDatagrams = 0;    ///< frames (per connection) that carried a state change
    uint64_t floorBytes = 0;        ///< change bytes + one datagram's headers per such frame
  };

  WireMeter(std::unique_ptr<net::Transport> inner, EnetWireModel model);
  ~WireMeter() override;

  /// The server whose packets these are: its live objects tell which field a delta changes.
  void Observe(const net::NetworkManager& server) { server_ = &server; }
  /// Closes the frame: estimates its datagrams and its floor per connection.
  void EndFrame();

  const Totals& totals() const { return totals_; }
  /// Wall seconds the meter itself spent reading packets inside the server's frames (its
  /// decompression and parsing), which a server that is not metered never pays.
  double ownSeconds() const { return ownSeconds_; }
  /// Bytes sent by kind ("delta Ball.Velocity", "rpc OnHitClientRpc", "spawn Player", ...).
  const std::map<std::string, Category>& sent() const { return sent_; }
  const std::map<std::string, Category>& received() const { return received_; }
  size_t connectionsSeen() const { return connectionsSeen_; }

  // --- net::Transport ---
  bool Listen(uint16_t port) override;
  bool Connect(const std::string& host, uint16_t port) override;
  uint16_t LocalPort() const override;
  bool Send(net::ConnectionId connection, std::span<const uint8_t> message) override;
  void Poll(float now, std::vector<net::TransportEvent>& events) override;
  void Flush() override;
  void Disconnect(net::ConnectionId connection) override;
  void Shutdown() override;
  void SetTimeout(float seconds) override;
  net::TransportCounters Counters(net::ConnectionId connection) const override;
  size_t MaxMessageSize() const override;

 private:
  struct FieldInfo {
    std::string name;
    bool list = false;
    size_t size = 0;  ///< encoded size of a variable's value
  };
  struct Layout {
    std::string name;                                ///< template name
    std::vector<std::vector<FieldInfo>> behaviours;  ///< empty until learnt from a live object
  };
  struct FrameTally {
    std::vector<std::vector<uint8_t>> packets;
    uint64_t received = 0;
    uint64_t changeBytes = 0;
  };

  /// Splits a packet into its messages; the bytes after a broken frame count as "unreadable".
  void ForEachMessage(std::span<const uint8_t> packet, std::map<std::string, Category>& unreadable,
                      const std::function<void(uint8_t, std::span<const uint8_t>, size_t)>& read);
  void ReadPacket(net::ConnectionId connection, FrameTally& frame, std::span<const uint8_t> packet);
  void ReadMessage(net::ConnectionId connection, FrameTally& frame, uint8_t type, std::span<const uint8_t> body,
                   size_t wholeSize);
  void ReadUpdate(net::ConnectionId connection, FrameTally& frame, const net::msg::Update& update, size_t wholeSize);
  void CountBrickChanges(FrameTally& frame, std::span<const uint8_t> changes);
  /// A packet as the layer wrote it before compressing it (empty when it does not decompress),
  /// read with the stream of one direction of one connection.
  std::span<const uint8_t> Unpacked(std::map<net::ConnectionId, std::unique_ptr<net::StreamDecompressor>>& streams,
                                    net::ConnectionId connection, std::span<const uint8_t> packet);
  uint32_t CallIdOf(net::ConnectionId connection, const net::msg::CallItem& call);
  void ReadIncoming(net::ConnectionId connection, std::span<const uint8_t> packet);
  Layout* LayoutOf(net::NetworkObjectId object);
  void Learn(uint32_t templateId, net::NetworkObjectId object);
  void Count(std::map<std::string, Category>& into, const std::string& what, size_t bytes);

  std::unique_ptr<net::Transport> inner_;
  EnetWireModel model_;
  const net::NetworkManager* server_ = nullptr;
  std::map<uint32_t, Layout> layouts_;                   ///< by template id
  std::map<net::NetworkObjectId, uint32_t> templateOf_;  ///< live objects, from their spawns
  std::map<net::ConnectionId, FrameTally> frame_;
  std::map<std::string, Category> sent_;
  std::map<std::string, Category> received_;
  std::map<net::ConnectionId, bool> seen_;
  std::map<net::ConnectionId, std::unique_ptr<net::StreamDecompressor>> outgoingStreams_;
  std::map<net::ConnectionId, std::unique_ptr<net::StreamDecompressor>> incomingStreams_;
  std::vector<uint8_t> unpacked_;
  /// The server's shared stream (every connection in step with it gets the same pieces, so one
  /// reading follows it), its last piece and what that stood for.
  std::unique_ptr<net::StreamDecompressor> sharedStream_;
  std::vector<uint8_t> lastSharedPiece_;
  std::vector<uint8_t> lastSharedPlain_;
  std::map<net::ConnectionId, net::CallIndexBook> books_;          ///< what the server told each client
  std::map<net::ConnectionId, net::CallIndexBook> incomingBooks_;  ///< what each client told the server
  size_t connectionsSeen_ = 0;
  Totals totals_;
  double ownSeconds_ = 0.0;
};

}  // namespace skiprock::bench
