// The ENet transport on 127.0.0.1: the fragment guard against Debian's ENet 1.3.17, the host's
// limits, large messages, and a client that vanishes without a word.
#include <enet/enet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net_rig.h"
#include "platform/netcode/enet_guard.h"
#include "platform/netcode/messages.h"
#include "platform/netcode/protocol.h"

namespace skiprock::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

/// A bare ENet client, as an attacker (or a killed process) would have one.
class RawClient {
 public:
  RawClient() {
    EnetAcquire();
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
  }
  ~RawClient() {
    Kill();
    EnetRelease();
  }
  bool Connect(uint16_t port, const std::function<void()>& pumpServer) {
    ENetAddress address{};
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = port;
    peer_ = enet_host_connect(host_, &address, 1, 0);
    return PumpUntil([&] { return peer_->state == ENET_PEER_STATE_CONNECTED; }, pumpServer);
  }
  bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& pumpServer, double seconds = 5.0) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      ENetEvent e;
      while (host_ && enet_host_service(host_, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
      }
      pumpServer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  void SendReliable(const std::vector<uint8_t>& bytes) {
    enet_peer_send(peer_, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    enet_host_flush(host_);
  }
  /// One raw datagram from this client's socket, with its peer's header in front of `commands`.
  void SendDatagram(const std::vector<uint8_t>& commands) {
    // With a sent time: ENet acknowledges (and so goes on reading) reliable commands only then.
    const uint16_t peerField =
        static_cast<uint16_t>(peer_->outgoingPeerID | (peer_->outgoingSessionID << ENET_PROTOCOL_HEADER_SESSION_SHIFT) |
                              ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    const auto sentTime = static_cast<uint16_t>(enet_time_get());
    std::vector<uint8_t> datagram{static_cast<uint8_t>(peerField >> 8), static_cast<uint8_t>(peerField),
                                  static_cast<uint8_t>(sentTime >> 8), static_cast<uint8_t>(sentTime)};
    datagram.insert(datagram.end(), commands.begin(), commands.end());
    ENetBuffer buffer;
    buffer.data = datagram.data();
    buffer.dataLength = datagram.size();
    enet_socket_send(host_->socket, &peer_->address, &buffer, 1);
  }
  uint16_t NextReliableSequence() const { return peer_->channels[0].outgoingReliableSequenceNumber; }
  /// Goes away as a killed process does: no disconnect reaches the server.
  void Kill() {
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
  }

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
};

void Big16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void Big32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

/// `count` fragment-start commands, each opening a message of its own.
std::vector<uint8_t> FragmentStarts(uint16_t firstSequence, int count, uint32_t fragmentCount, uint32_t totalLength) {
  constexpr uint16_t kData = 8;
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    const auto sequence = static_cast<uint16_t>(firstSequence + i);
    out.push_back(static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT) |
                  static_cast<uint8_t>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    out.push_back(0);  // channel
    Big16(out, sequence);
    Big16(out, sequence);  // start sequence number
    Big16(out, kData);
    Big32(out, fragmentCount);
    Big32(out, 0);  // fragment number
    Big32(out, totalLength);
    Big32(out, 0);  // fragment offset
    out.insert(out.end(), kData, 0xAB);
  }
  return out;
}

struct GuardedServer {
  explicit GuardedServer(bool guard) {
    EnetOptions options;
    options.bindAddress = "127.0.0.1";
    options.guardFragments = guard;
    transport = std::make_unique<EnetTransport>(options);
    EXPECT_TRUE(transport->Listen(0));
  }
  void Pump() { transport->Poll(0, events); }
  std::unique_ptr<EnetTransport> transport;
  std::vector<TransportEvent> events;
};

TEST(EnetGuard, HugeFragmentCountsAreStoppedBeforeEnetAllocatesTheirBitmaps) {
  constexpr int kStarts = 64;
  auto attack = [&](bool guard) {
    GuardedServer server(guard);
    RawClient client;
    EXPECT_TRUE(client.Connect(server.transport->LocalPort(), [&] { server.Pump(); }));
    // Each command claims a million fragments for an 8-byte message: ENet 1.3.17 would allocate a
    // 128 KiB bitmap per command while counting 8 bytes against the waiting-data limit.
    client.SendDatagram(FragmentStarts(static_cast<uint16_t>(client.NextReliableSequence() + 2), kStarts,
                                       ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT, 8));
    client.PumpUntil(
        [&] {
          return server.transport->PendingFragmentedMessages() >= kStarts || server.transport->guardRejections() > 0;
        },
        [&] { server.Pump(); }, 2.0);
    return std::make_pair(server.transport->PendingFragmentedMessages(), server.transport->guardRejections());
  };
  const auto [pendingWithout, rejectedWithout] = attack(false);
  EXPECT_EQ(pendingWithout, static_cast<size_t>(kStarts)) << "without the guard the attack works (8 MiB of bitmaps)";
  EXPECT_EQ(rejectedWithout, 0u);
  const auto [pendingWith, rejectedWith] = attack(true);
  EXPECT_EQ(pendingWith, 0u);
  EXPECT_EQ(rejectedWith, 1u);
}

TEST(EnetGuard, TheWaitingDataLimitCapsMessagesThatLookGenuine) {
  GuardedServer server(true);
  RawClient client;
  ASSERT_TRUE(client.Connect(server.transport->LocalPort(), [&] { server.Pump(); }));
  // 64 starts of honest-looking 64 KiB messages: ENet counts each against the 1 MiB waiting limit.
  constexpr uint32_t kTotal = 64 * 1024;
  client.SendDatagram(FragmentStarts(static_cast<uint16_t>(client.NextReliableSequence() + 2), 64,
                                     EnetGuard::MaxFragmentsFor(kTotal), kTotal));
  const size_t cap = server.transport->options().maxWaitingBytes / kTotal;
  client.PumpUntil([&] { return server.transport->PendingFragmentedMessages() >= cap; }, [&] { server.Pump(); }, 3.0);
  client.PumpUntil([] { return false; }, [&] { server.Pump(); }, 0.1);  // anything more would show now
  EXPECT_EQ(server.transport->guardRejections(), 0u);
  const size_t pending = server.transport->PendingFragmentedMessages();
  EXPECT_GE(pending, 1u);
  EXPECT_LE(pending, cap + 1) << "of 64 started";
}

TEST(EnetGuard, JudgesFragmentCommandsByTheMessageTheyDescribe) {
  EnetGuard guard(256 * 1024);
  auto datagram = [](const std::vector<uint8_t>& commands) {
    std::vector<uint8_t> d{0x00, 0x01};
    d.insert(d.end(), commands.begin(), commands.end());
    return d;
  };
  const uint32_t total = 200 * 1024;
  const uint32_t most = EnetGuard::MaxFragmentsFor(total);
  struct Case {
    const char* name;
    uint32_t count, total;
    EnetGuard::Verdict verdict;
  };
  const std::vector<Case> cases = {
      {"a genuine 200 KiB message", most, total, EnetGuard::Verdict::Pass},
      {"one fragment more than possible", most + 1, total, EnetGuard::Verdict::Refuse},
      {"a million fragments", ENET_PROTOCOL_MAXIMUM_FRAGMENT_COUNT, total, EnetGuard::Verdict::Refuse},
      {"zero fragments", 0, total, EnetGuard::Verdict::Refuse},
      {"over the message limit", 600, 300 * 1024, EnetGuard::Verdict::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guard.Inspect(datagram(FragmentStarts(1, 1, c.count, c.total))), c.verdict) << c.name;
  }
  // A truncated command or garbage is left to ENet, which drops it itself.
  EXPECT_EQ(guard.Inspect(std::vector<uint8_t>{0x00, 0x01, 0x08, 0x00}), EnetGuard::Verdict::Pass);
  EXPECT_EQ(guard.Inspect(std::vector<uint8_t>{0xff}), EnetGuard::Verdict::Pass);
}

/// `count` one-byte reliable commands starting at `firstSequence` (behind a gap when it is ahead).
std::vector<uint8_t> ReliableCommands(uint16_t firstSequence, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(static_cast<uint8_t>(static_cast<unsigned>(ENET_PROTOCOL_COMMAND_SEND_RELIABLE) |
                                       static_cast<unsigned>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE)));
    out.push_back(0);  // channel
    Big16(out, static_cast<uint16_t>(firstSequence + i));
    Big16(out, 1);  // data length
    out.push_back(0x42);
  }
  return out;
}

TEST(EnetTransport, APeerCannotPileUpCommandsBehindASequenceGap) {
  GuardedServer server(true);
  RawClient client;
  ASSERT_TRUE(client.Connect(server.transport->LocalPort(), [&] { server.Pump(); }));
  // ENet would keep every one (a command and a packet each) and count one byte of each against
  // the waiting-data limit.
  constexpr int kPerDatagram = 500;
  const auto gap = static_cast<uint16_t>(client.NextReliableSequence() + 2);
  for (int d = 0; d < 10; ++d) {
    client.SendDatagram(ReliableCommands(static_cast<uint16_t>(gap + d * kPerDatagram), kPerDatagram));
    client.PumpUntil([] { return false; }, [&] { server.Pump(); }, 0.02);
  }
  const size_t cap = server.transport->options().maxQueuedCommandsPerPeer;
  EXPECT_GT(server.transport->queueRefusals(), 0u);
  EXPECT_LE(server.transport->QueuedIncomingCommands(), cap + kPerDatagram);
}

TEST(EnetTransport, LargeMessagesArriveWholeAndOversizedOnesDoNot) {
  GuardedServer server(true);
  EnetOptions bigger;
  bigger.maxMessageBytes = 1024 * 1024;
  bigger.maxWaitingBytes = 2 * 1024 * 1024;
  EnetTransport client(bigger);
  ASSERT_TRUE(client.Connect("127.0.0.1", server.transport->LocalPort()));
  std::vector<TransportEvent> clientEvents;
  ConnectionId toServer = 0;
  auto pump = [&] {
    server.Pump();
    client.Poll(0, clientEvents);
    for (auto& e : clientEvents) {
      if (e.type == TransportEvent::Type::Connected) toServer = e.connection;
    }
  };
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (toServer == 0 && Clock::now() < deadline) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(toServer, 0u);

  std::vector<uint8_t> large(200 * 1024);
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> oversized(512 * 1024, 0x5A);
  // One ordered stream: the oversized message goes last, as nothing after it could arrive.
  ASSERT_TRUE(client.Send(toServer, large));
  ASSERT_TRUE(client.Send(toServer, oversized));  // the client allows it; the server must not
  std::vector<std::vector<uint8_t>> got;
  while (got.empty() && Clock::now() < deadline + std::chrono::seconds(5)) {
    pump();
    for (auto& e : server.events) {
      if (e.type == TransportEvent::Type::Data) got.push_back(e.data);
    }
    server.events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], large);
  const auto until = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < until) {
    pump();
    for (auto& e : server.events) EXPECT_NE(e.type, TransportEvent::Type::Data) << "the oversized message arrived";
    server.events.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(server.transport->guardRejections(), 0u) << "the oversized message's fragments were refused";
  // And the server itself refuses to send what it would not accept.
  EXPECT_FALSE(server.transport->Send(1, oversized));
}

/// Connects `attempts` transports from 127.0.0.1 to a server with these options; returns how many
/// it accepted and how many gave up.
std::pair<long, int> ConnectMany(EnetOptions options, int attempts) {
  options.bindAddress = "127.0.0.1";
  EnetTransport server(options);
  EXPECT_TRUE(server.Listen(0));
  std::vector<std::unique_ptr<EnetTransport>> clients;
  EnetOptions quick;
  quick.timeoutSeconds = 1.0f;
  for (int i = 0; i < attempts; ++i) {
    clients.push_back(std::make_unique<EnetTransport>(quick));
    EXPECT_TRUE(clients.back()->Connect("127.0.0.1", server.LocalPort()));
  }
  std::vector<TransportEvent> serverEvents;
  std::vector<TransportEvent> clientEvents;
  int failed = 0;
  long connected = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(4);
  while (connected + failed < attempts && Clock::now() < deadline) {
    server.Poll(0, serverEvents);
    connected = std::count_if(serverEvents.begin(), serverEvents.end(),
                              [](const auto& e) { return e.type == TransportEvent::Type::Connected; });
    for (auto& c : clients) {
      c->Poll(0, clientEvents);
      for (auto& e : clientEvents) failed += e.type == TransportEvent::Type::Disconnected;
      clientEvents.clear();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return {connected, failed};
}

TEST(EnetTransport, OnlySoManyConnectionsFromOneAddressExceptLoopback) {
  EnetOptions capped;
  capped.maxPeersPerAddress = 2;
  capped.maxPendingPerAddress = 3;
  capped.exemptLoopback = false;
  EXPECT_EQ(ConnectMany(capped, 3), std::make_pair(2L, 1));
  // The demo, the bots and the tests run every peer on one machine.
  capped.exemptLoopback = true;
  EXPECT_EQ(ConnectMany(capped, 3), std::make_pair(3L, 0));
  EXPECT_LT(EnetOptions{}.maxPeersPerAddress, 10u) << "one address cannot take a whole match by default";
}

/// ENet connect commands from a socket bound to `from` that never finish the handshake.
class SilentConnector {
 public:
  explicit SilentConnector(const char* from) {
    socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress local{};
    enet_address_set_host_ip(&local, from);
    bound_ = socket_ != ENET_SOCKET_NULL && enet_socket_bind(socket_, &local) == 0;
  }
  ~SilentConnector() {
    if (socket_ != ENET_SOCKET_NULL) enet_socket_destroy(socket_);
  }
  bool bound() const { return bound_; }
  /// One connect with a connect id of its own: to ENet, a new client on this port.
  void Connect(uint16_t port) {
    std::vector<uint8_t> d;
    Big16(d, static_cast<uint16_t>(static_cast<unsigned>(ENET_PROTOCOL_MAXIMUM_PEER_ID) |
                                   static_cast<unsigned>(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME)));
    Big16(d, static_cast<uint16_t>(enet_time_get()));
    d.push_back(static_cast<uint8_t>(static_cast<unsigned>(ENET_PROTOCOL_COMMAND_CONNECT) |
                                     static_cast<unsigned>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE)));
    d.push_back(0xFF);  // channel
    Big16(d, 1);        // reliable sequence number
    Big16(d, 0);        // outgoing peer id
    d.push_back(0xFF);  // incoming session
    d.push_back(0xFF);  // outgoing session
    Big32(d, 1400);     // mtu
    Big32(d, 32768);    // window size
    Big32(d, 1);        // channels
    Big32(d, 0);        // incoming bandwidth
    Big32(d, 0);        // outgoing bandwidth
    Big32(d, 5000);     // throttle interval
    Big32(d, 2);        // throttle acceleration
    Big32(d, 2);        // throttle deceleration
    Big32(d, ++connectId_);
    Big32(d, 0);  // data
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = port;
    ENetBuffer buffer{d.data(), d.size()};
    enet_socket_send(socket_, &to, &buffer, 1);
  }

 private:
  ENetSocket socket_ = ENET_SOCKET_NULL;
  bool bound_ = false;
  uint32_t connectId_ = 0x5151;
};

/// Seconds until a real client is approved while two other addresses keep sending connects that
/// never complete (bounded: at most `limit` seconds), or a negative number when it was not.
double AdmittedDuringFlood(const EnetOptions& serverOptions, double limit) {
  Rig rig(Link::Enet);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  rig.net(0).SetTransport(std::make_unique<EnetTransport>(serverOptions));
  if (!rig.StartServer()) return -1;
  SilentConnector a("127.0.0.2"), b("127.0.0.3");
  if (!a.bound() || !b.bound()) return -2;
  const uint16_t port = rig.net(0).ListeningPort();
  // A burst first (as one that came just before), then a steady stream while the client tries.
  for (int i = 0; i < 15; ++i) {
    a.Connect(port);
    b.Connect(port);
  }
  rig.Step(5);
  const auto start = Clock::now();
  if (!rig.StartClient(1)) return -1;
  int frame = 0;
  while (!rig.net(1).IsConnectedClient()) {
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    if (waited > limit || !rig.net(1).IsListening()) return -1;
    if (frame++ % 4 == 0) {
      a.Connect(port);
      b.Connect(port);
    }
    rig.Step();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(EnetTransport, ARealClientGetsInWhileOtherAddressesFloodWithConnectsThatNeverComplete) {
  EnetOptions mended;
  mended.bindAddress = "127.0.0.1";
  mended.exemptLoopback = false;  // the flood comes from other loopback addresses
  const double took = AdmittedDuringFlood(mended, 6.0);
  if (took == -2) GTEST_SKIP() << "cannot bind 127.0.0.2 and 127.0.0.3 here";
  EXPECT_GE(took, 0.0) << "not admitted within 6 s";
  EXPECT_LT(took, 2.5) << "admitted after " << took << " s";
  RecordProperty("admitted_after_ms", static_cast<int>(took * 1000));

  // Without the caps and the handshake deadline, the flood holds every slot.
  EnetOptions open = mended;
  open.maxPeers = 32;
  open.maxPendingPerAddress = 1000;
  open.maxPeersPerAddress = 1000;
  open.pendingTimeoutSeconds = 30.0f;
  open.makeRoom = false;
  EXPECT_LT(AdmittedDuringFlood(open, 3.0), 0.0)
      << "the flood did not block the old settings: the probe proves nothing";
}

/// Seconds until a real client is approved after silent handshakes from `addresses` loopback
/// addresses (127.0.1.x) filled the peer table, or a negative number when it was not within `limit`.
double AdmittedAtAFullTable(const EnetOptions& serverOptions, int addresses, double limit) {
  Rig rig(Link::Enet);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  rig.net(0).SetTransport(std::make_unique<EnetTransport>(serverOptions));
  if (!rig.StartServer()) return -1;
  std::vector<std::unique_ptr<SilentConnector>> flood;
  for (int i = 1; i <= addresses; ++i) {
    flood.push_back(std::make_unique<SilentConnector>(("127.0.1." + std::to_string(i)).c_str()));
    if (!flood.back()->bound()) return -2;
    flood.back()->Connect(rig.net(0).ListeningPort());
  }
  auto& server = static_cast<EnetTransport&>(*rig.net(0).transport());
  const auto taken = [&] {
    size_t used = 0;
    for (size_t i = 0; i < server.host()->peerCount; ++i)
      used += server.host()->peers[i].state != ENET_PEER_STATE_DISCONNECTED;
    return used;
  };
  for (int i = 0; i < 100 && taken() < serverOptions.maxPeers; ++i) rig.Step();
  if (taken() < serverOptions.maxPeers) return -3;
  const auto start = Clock::now();
  if (!rig.StartClient(1)) return -1;
  while (!rig.net(1).IsConnectedClient()) {
    if (std::chrono::duration<double>(Clock::now() - start).count() > limit || !rig.net(1).IsListening()) return -1;
    rig.Step();
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(EnetTransport, AtATableFullOfSilentHandshakesTheOldestGivesWayToARealClient) {
  EnetOptions options;
  options.bindAddress = "127.0.0.1";
  options.pendingTimeoutSeconds = 30.0f;  // so that no deadline frees a slot meanwhile
  const double took = AdmittedAtAFullTable(options, 64, 3.0);
  if (took == -2) GTEST_SKIP() << "cannot bind 127.0.1.x here";
  ASSERT_NE(took, -3) << "the silent handshakes did not fill the table";
  EXPECT_GE(took, 0.0) << "not admitted within 3 s";
  RecordProperty("admitted_after_ms", static_cast<int>(took * 1000));

  options.makeRoom = false;
  EXPECT_LT(AdmittedAtAFullTable(options, 64, 3.0), 0.0)
      << "a full table did not block the client: the probe proves nothing";
}

TEST(EnetLayer, AClientThatVanishesIsNoticedWithinAFewSeconds) {
  engine::World world("server");
  NetworkManager& net = NetworkManager::Of(world);
  EnetOptions options;
  options.bindAddress = "127.0.0.1";
  net.SetTransport(std::make_unique<EnetTransport>(options));
  net.settings().port = 0;
  net.settings().clientTimeoutSeconds = 1.5f;
  net.SetPlayerTemplate(PlayerTemplate());
  std::vector<ClientId> connected, disconnected;
  net.OnClientConnected.Subscribe([&](ClientId id) { connected.push_back(id); });
  net.OnClientDisconnected.Subscribe([&](ClientId id) { disconnected.push_back(id); });
  ASSERT_TRUE(net.StartServer());

  RawClient client;
  auto step = [&] { world.Step(Rig::kFrame); };
  ASSERT_TRUE(client.Connect(net.ListeningPort(), step));
  client.SendReliable(msg::Encode(msg::ConnectRequest{protocol::kVersion, {}}));
  ASSERT_TRUE(client.PumpUntil([&] { return !connected.empty(); }, step));
  EXPECT_EQ(net.SpawnedCount(), 1u);

  client.Kill();
  const auto killed = Clock::now();
  const auto deadline = killed + std::chrono::seconds(8);
  while (disconnected.empty() && Clock::now() < deadline) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double took = std::chrono::duration<double>(Clock::now() - killed).count();
  ASSERT_EQ(disconnected, connected);
  // As documented: after the timeout, not seconds later when a retransmission would fall due.
  EXPECT_GE(took, 1.4) << "noticed after " << took << " s";
  EXPECT_LT(took, 2.2) << "noticed after " << took << " s";
  EXPECT_EQ(net.SpawnedCount(), 0u) << "its player went with it";
  net.Shutdown();
}

TEST(EnetLayer, ABigListTravelsInOneSpawn) {
  Rig rig(Link::Enet);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  ASSERT_TRUE(rig.StartServer());
  ASSERT_TRUE(rig.ConnectClient(1));
  NetworkObject* thing = rig.SpawnThing([](TestState& s) {
    for (int i = 0; i < 20000; ++i) s.marks.Add(static_cast<uint8_t>(i % 251));
  });
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Copy(1, thing->Id()) != nullptr; }));
  EXPECT_EQ(rig.StateOf(1, thing->Id())->marks.Values(), thing->gameObject().GetComponent<TestState>()->marks.Values());
}

}  // namespace
}  // namespace skiprock::net::testing
