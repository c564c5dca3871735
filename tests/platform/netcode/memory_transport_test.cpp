// The in-memory transport keeps one reliable ordered stream per connection over a link that loses,
// duplicates, delays and reorders datagrams, and notices a peer that vanished.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/netcode/memory_transport.h"

namespace skiprock::net {
namespace {

// Runs a server and a client over one simulated network on a hand-driven clock, so no test waits
// for real time. Pair connects the two on construction, and each Tick moves the clock and polls
// both, adding to two event logs that are not cleared. The tests drive Tick in bounded loops until
// Opened, Data or Closed finds what they need in a log, then check the logs' contents.
struct Pair {
  explicit Pair(LinkConditions conditions = {}, uint64_t seed = 7) : network(seed) {
    EXPECT_TRUE(network.SetConditions(conditions));
    server = network.CreateTransport();
    client = network.CreateTransport();
    EXPECT_TRUE(server->Listen(0));
    EXPECT_TRUE(client->Connect("127.0.0.1", server->LocalPort()));
  }
  /// Advances time by `dt` and polls both ends, keeping what they report.
  void Tick(float dt = 0.01f) {
    now += dt;
    server->Poll(now, serverEvents);
    client->Poll(now, clientEvents);
  }
  // Gives the first connection reported, or 0 when there is none yet, so the wait loops can use
  // the result as a condition.
  ConnectionId Opened(const std::vector<TransportEvent>& events) {
    for (const auto& e : events) {
      if (e.type == TransportEvent::Type::Connected) return e.connection;
    }
    return 0;
  }
  std::vector<std::vector<uint8_t>> Data(const std::vector<TransportEvent>& events) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : events) {
      if (e.type == TransportEvent::Type::Data) out.push_back(e.data);
    }
    return out;
  }
  // The result points into `events`, so a later Tick that grows the log can leave it dangling;
  // fetch it again after ticking.
  const TransportEvent* Closed(const std::vector<TransportEvent>& events) {
    for (const auto& e : events) {
      if (e.type == TransportEvent::Type::Disconnected) return &e;
    }
    return nullptr;
  }

  // Declared before the transports so that it is destroyed after them.
  MemoryNetwork network;
  std::unique_ptr<MemoryTransport> server, client;
  std::vector<TransportEvent> serverEvents, clientEvents;
  float now = 0.0f;
};

TEST(MemoryTransport, DeliversEveryMessageOnceAndInOrderOverABadLink) {
  Pair p({.latency = 0.03f, .jitter = 0.05f, .loss = 0.3f, .duplicate = 0.3f});
  for (int i = 0; i < 100 && (!p.Opened(p.serverEvents) || !p.Opened(p.clientEvents)); ++i) p.Tick();
  const ConnectionId toServer = p.Opened(p.clientEvents);
  const ConnectionId toClient = p.Opened(p.serverEvents);
  ASSERT_NE(toServer, 0u);
  ASSERT_NE(toClient, 0u);
  constexpr int kCount = 400;
  for (int i = 0; i < kCount; ++i) {
    const std::vector<uint8_t> m{static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    ASSERT_TRUE(p.client->Send(toServer, m));
    ASSERT_TRUE(p.server->Send(toClient, m));
    p.Tick(0.002f);
  }
  for (int i = 0; i < 2000 && (p.Data(p.serverEvents).size() < kCount || p.Data(p.clientEvents).size() < kCount); ++i)
    p.Tick();
  for (const auto* events : {&p.serverEvents, &p.clientEvents}) {
    const auto got = p.Data(*events);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(got[i][0] | (got[i][1] << 8), i);
  }
  EXPECT_EQ(p.Closed(p.serverEvents), nullptr);
  EXPECT_GT(p.network.datagramsLost(), 50u) << "the link really lost datagrams";
  EXPECT_GT(p.network.datagramsDuplicated(), 50u);
  EXPECT_EQ(p.server->Counters(toClient).messagesIn, static_cast<uint64_t>(kCount));
}

TEST(MemoryTransport, AVanishedPeerTimesOutAndAConnectToNobodyFails) {
  Pair p;
  p.server->SetTimeout(1.0f);
  p.Tick();
  p.Tick();
  ASSERT_NE(p.Opened(p.serverEvents), 0u);
  p.client->Vanish();
  float closedAt = 0;
  for (int i = 0; i < 300 && !p.Closed(p.serverEvents); ++i) {
    p.Tick();
    // The loop ends right after the tick that reports the close, so this keeps that tick's time.
    closedAt = p.now;
  }
  const TransportEvent* closed = p.Closed(p.serverEvents);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->reason, DisconnectReason::TimedOut);
  EXPECT_GE(closedAt, 1.0f);
  EXPECT_LE(closedAt, 1.2f);

  auto lonely = p.network.CreateTransport();
  ASSERT_TRUE(lonely->Connect("127.0.0.1", 4444));
  std::vector<TransportEvent> events;
  // Connect returned true with nobody listening; the failure arrives as the only event of the
  // first poll, without advancing the clock.
  lonely->Poll(p.now, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].reason, DisconnectReason::ConnectFailed);
}

TEST(MemoryTransport, AClosedConnectionStillDeliversWhatWasQueuedFirst) {
  Pair p({.latency = 0.02f, .loss = 0.5f});
  for (int i = 0; i < 100 && !p.Opened(p.clientEvents); ++i) p.Tick();
  const ConnectionId toServer = p.Opened(p.clientEvents);
  ASSERT_NE(toServer, 0u);
  // No tick runs between these sends and the shutdown, so all 20 messages are handed over before
  // either end is polled again.
  for (uint8_t i = 0; i < 20; ++i) p.client->Send(toServer, std::vector<uint8_t>{i});
  p.client->Shutdown();  // lingering close: queued data first, then the close
  for (int i = 0; i < 100 && !p.Closed(p.serverEvents); ++i) p.Tick();
  EXPECT_EQ(p.Data(p.serverEvents).size(), 20u);
  ASSERT_NE(p.Closed(p.serverEvents), nullptr);
  EXPECT_EQ(p.Closed(p.serverEvents)->reason, DisconnectReason::ClosedByPeer);
}

}  // namespace
}  // namespace skiprock::net
