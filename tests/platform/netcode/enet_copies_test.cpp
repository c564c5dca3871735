// The ENet transport over a lossy, late link between real sockets (a relay on 127.0.0.1): every
// message arrives once and in order, copies carry what was lost once the link lost something, and
// a peer that opens one channel (an older build) gets the plain reliable stream.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "lossy_relay.h"
#include "platform/netcode/enet_transport.h"

namespace skiprock::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMessages = 150;

std::vector<uint8_t> Numbered(uint32_t n) {
  std::vector<uint8_t> m(120, static_cast<uint8_t>(n));
  for (int i = 0; i < 4; ++i) m[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  return m;
}

uint32_t NumberOf(const uint8_t* data) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(data[i]) << (8 * i);
  return n;
}

/// A server transport behind a relay losing 10 % each way at 30 ± 20 ms; `pumpClient` services the
/// client side and appends the numbers it received.
struct LossyLink {
  LossyLink() : relay(Listening(server), 0.03, 0.02, 0.10) {}
  static uint16_t Listening(EnetTransport& t) {
    EXPECT_TRUE(t.Listen(0));
    return t.LocalPort();
  }
  bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pumpClient, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline && !done()) {
      std::vector<TransportEvent> events;
      server.Poll(0, events);
      for (const TransportEvent& e : events) {
        if (e.type == TransportEvent::Type::Connected) toClient = e.connection;
      }
      pumpClient();
      relay.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  /// Sends the numbered messages 1..kMessages at 100 a second and waits for them all.
  void Stream(const std::function<void()>& pumpClient, const std::vector<uint32_t>& received) {
    ASSERT_TRUE(PumpUntil([&] { return toClient != 0; }, pumpClient, 10.0));
    for (uint32_t n = 1; n <= kMessages; ++n) {
      ASSERT_TRUE(server.Send(toClient, Numbered(n)));
      server.Flush();
      PumpUntil([] { return false; }, pumpClient, 0.01);
    }
    PumpUntil([&] { return received.size() >= kMessages; }, pumpClient, 15.0);
  }
  static EnetOptions OnLoopback() {
    EnetOptions options;
    options.bindAddress = "127.0.0.1";
    return options;
  }
  EnetTransport server{OnLoopback()};
  LossyRelay relay;
  ConnectionId toClient = 0;
};

void ExpectEveryNumberOnceInOrder(const std::vector<uint32_t>& received) {
  ASSERT_EQ(received.size(), kMessages);
  for (uint32_t n = 1; n <= kMessages; ++n) EXPECT_EQ(received[n - 1], n);
}

TEST(EnetCopies, OverALossyLinkEveryMessageArrivesOnceInOrderAndCopiesCarryTheLost) {
  LossyLink link;
  EnetTransport client;
  ASSERT_TRUE(client.Connect("127.0.0.1", link.relay.port()));
  std::vector<uint32_t> received;
  const auto pumpClient = [&] {
    std::vector<TransportEvent> events;
    client.Poll(0, events);
    for (const TransportEvent& e : events) {
      if (e.type == TransportEvent::Type::Data && e.data.size() >= 4) received.push_back(NumberOf(e.data.data()));
    }
  };
  link.Stream(pumpClient, received);
  ExpectEveryNumberOnceInOrder(received);
  EXPECT_GT(link.relay.lost(), 0u);
  EXPECT_GT(link.server.copiesSent(), 0u) << "the link lost datagrams, so copies went with later ones";
}

TEST(EnetCopies, APeerThatOpensOneChannelGetsThePlainReliableStream) {
  LossyLink link;
  EnetAcquire();
  ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
  ENetAddress address{};
  enet_address_set_host_ip(&address, "127.0.0.1");
  address.port = link.relay.port();
  ASSERT_NE(enet_host_connect(host, &address, 1, 0), nullptr);
  std::vector<uint32_t> received;
  bool otherChannel = false;
  const auto pumpClient = [&] {
    ENetEvent e;
    while (enet_host_service(host, &e, 0) > 0) {
      if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
      otherChannel |= e.channelID != 0;
      if (e.packet->dataLength >= 4) received.push_back(NumberOf(e.packet->data));
      enet_packet_destroy(e.packet);
    }
  };
  link.Stream(pumpClient, received);
  ExpectEveryNumberOnceInOrder(received);
  EXPECT_FALSE(otherChannel);
  EXPECT_EQ(link.server.copiesSent(), 0u);
  enet_host_destroy(host);
  EnetRelease();
}

}  // namespace
}  // namespace skiprock::net::testing
