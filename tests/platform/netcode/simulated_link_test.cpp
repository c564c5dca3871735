// The simulated link around a real transport: its conditions, and what it does to a stream of messages.
#include <gtest/gtest.h>

#include "platform/netcode/memory_transport.h"
#include "platform/netcode/simulated_link.h"

namespace skiprock::net {
namespace {

TEST(NetSimSpec, ReadsEachKeyAndNamesWhatIsWrong) {
  std::string error;
  const auto full = NetSimOptions::Parse("latency=120,jitter=40,loss=5,dup=1,cut=60+8,seed=7", &error);
  ASSERT_TRUE(full) << error;
  EXPECT_FLOAT_EQ(full->conditions.latency, 0.12f);
  EXPECT_FLOAT_EQ(full->conditions.jitter, 0.04f);
  EXPECT_FLOAT_EQ(full->conditions.loss, 0.05f);
  EXPECT_FLOAT_EQ(full->conditions.duplicate, 0.01f);
  EXPECT_EQ(full->cutAt, 60.0f);
  EXPECT_EQ(full->cutFor, 8.0f);
  EXPECT_EQ(full->seed, 7u);
  struct Case {
    const char* conditions;
    const char* error;
  };
  const Case bad[] = {
      {"", "empty; e.g. latency=120,jitter=40,loss=5,dup=1"},
      {"latency", "\"latency\" is not KEY=VALUE"},
      {"latency=fast", "latency: \"fast\" is not a number"},
      {"latency=-1", "latency must be 0 to 10000 ms (is -1)"},
      {"loss=100", "loss must be 0 to below 100 % (is 100)"},
      {"dup=101", "dup must be 0 to 100 % (is 101)"},
      {"cut=8", "cut must be START+SECONDS, e.g. cut=60+8"},
      {"seed=1.5", "seed must be a whole number"},
      {"speed=2", "unknown key \"speed\" (latency, jitter, loss, dup, cut, seed)"},
  };
  for (const Case& c : bad) {
    error.clear();
    EXPECT_FALSE(NetSimOptions::Parse(c.conditions, &error)) << c.conditions;
    EXPECT_EQ(error, c.error) << c.conditions;
  }
}

/// A server endpoint and a client endpoint wrapped in the simulated link, on a clock the test moves.
struct Link {
  explicit Link(const NetSimOptions& options) {
    server = network.CreateTransport();
    server->Listen(0);
    client = std::make_unique<SimulatedLinkTransport>(network.CreateTransport(), options, [this] { return now; });
    client->Connect("", server->LocalPort());
  }
  /// Moves time on by `seconds` in steps of 10 ms, collecting what each end hears.
  void Run(double seconds) {
    for (double until = now + seconds; now < until; now += 0.01) {
      std::vector<TransportEvent> events;
      client->Poll(static_cast<float>(now), events);
      for (TransportEvent& e : events) {
        if (e.type == TransportEvent::Type::Connected) clientConnection = e.connection;
        clientEvents.push_back(std::move(e));
      }
      events.clear();
      server->Poll(static_cast<float>(now), events);
      for (TransportEvent& e : events) {
        if (e.type == TransportEvent::Type::Data) arrivals.emplace_back(now, e.data.at(0));
        if (e.type == TransportEvent::Type::Disconnected) serverSawClose = true;
      }
    }
  }
  MemoryNetwork network;
  std::unique_ptr<MemoryTransport> server;
  std::unique_ptr<SimulatedLinkTransport> client;
  double now = 0.0;
  ConnectionId clientConnection = 0;
  std::vector<TransportEvent> clientEvents;
  std::vector<std::pair<double, uint8_t>> arrivals;
  bool serverSawClose = false;
};

TEST(SimulatedLink, MessagesComeLateButWholeOnceAndInOrderThroughLossAndJitter) {
  NetSimOptions options;
  options.conditions = {.latency = 0.1f, .jitter = 0.2f, .loss = 0.1f, .duplicate = 0.05f};
  Link link(options);
  link.Run(0.5);
  ASSERT_NE(link.clientConnection, 0u);
  std::vector<double> sentAt;
  for (uint8_t i = 0; i < 200; ++i) {
    const uint8_t message[] = {i};
    ASSERT_TRUE(link.client->Send(link.clientConnection, message));
    sentAt.push_back(link.now);
    link.Run(0.02);
  }
  link.Run(5.0);
  ASSERT_EQ(link.arrivals.size(), 200u) << "every message, once";
  double worst = 0.0, lastQuarter = 0.0;
  for (size_t i = 0; i < link.arrivals.size(); ++i) {
    EXPECT_EQ(link.arrivals[i].second, i) << "in order";
    const double late = link.arrivals[i].first - sentAt[i];
    EXPECT_GE(late, 0.1 - 1e-6) << "never sooner than the latency";
    worst = std::max(worst, late);
    if (i >= 150) lastQuarter += late / 50.0;
  }
  // A loss holds up what follows it for a retransmission interval (0.65 s here), as on any
  // reliable ordered stream; it does not add up from one loss to the next.
  EXPECT_GT(worst, 0.65) << "a loss costs a retransmission";
  EXPECT_LT(worst, 0.1 + 0.2 + 2 * (0.65 + 0.3)) << "at most two losses in a row in this run";
  EXPECT_LT(lastQuarter, 1.6) << "the lag stays bounded";
  EXPECT_GT(link.client->duplicates(), 0u);
}

TEST(SimulatedLink, ACutDropsEverythingAndEndsTheConnectionAsASilenceWould) {
  NetSimOptions options;
  options.cutAt = 1.0f;
  options.cutFor = 8.0f;
  Link link(options);
  link.client->SetTimeout(2.0f);
  link.Run(1.2);
  ASSERT_NE(link.clientConnection, 0u);
  const uint8_t message[] = {1};
  link.client->Send(link.clientConnection, message);
  link.Run(3.0);
  EXPECT_TRUE(link.arrivals.empty()) << "nothing crosses a cut";
  EXPECT_EQ(link.client->cutMessages(), 1u);
  ASSERT_FALSE(link.clientEvents.empty());
  EXPECT_EQ(link.clientEvents.back().type, TransportEvent::Type::Disconnected);
  EXPECT_EQ(link.clientEvents.back().reason, DisconnectReason::TimedOut);
  link.Run(0.5);
  EXPECT_TRUE(link.serverSawClose);

  // A connect during the cut fails at the timeout, as one to a dead address does; one begun near
  // its end gets through when the link comes back, as a handshake's retries would.
  link.client->Connect("", link.server->LocalPort());  // at 4.7 s
  link.Run(2.5);
  EXPECT_EQ(link.clientEvents.back().type, TransportEvent::Type::Disconnected);
  EXPECT_EQ(link.clientEvents.back().reason, DisconnectReason::ConnectFailed);
  link.Run(0.6);
  link.client->Connect("", link.server->LocalPort());  // at 7.8 s; the cut is over at 9 s
  link.Run(1.0);
  EXPECT_NE(link.clientEvents.back().type, TransportEvent::Type::Connected) << "not before the cut is over";
  link.Run(0.5);
  EXPECT_EQ(link.clientEvents.back().type, TransportEvent::Type::Connected);
}

}  // namespace
}  // namespace skiprock::net
