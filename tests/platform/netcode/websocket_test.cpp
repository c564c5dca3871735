// The WebSocket transport on 127.0.0.0/8: the upgrade, wss with a certificate made here, and what
// a hostile peer can send (a table of raw TCP conversations), with a real client getting in while
// a thousand of them are open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "net_rig.h"
#include "platform/engine/log.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::net::testing {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kUpgrade =
    "GET /play HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

/// One WebSocket frame as a client writes it (masked unless told otherwise).
std::string Frame(uint8_t opcode, const std::string& payload, bool fin = true, bool masked = true,
                  uint64_t claimedLength = UINT64_MAX) {
  const uint64_t length = claimedLength == UINT64_MAX ? payload.size() : claimedLength;
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  const uint8_t maskBit = masked ? 0x80 : 0;
  if (length < 126) {
    out += static_cast<char>(maskBit | length);
  } else if (length < 65536) {
    out += static_cast<char>(maskBit | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length);
  } else {
    out += static_cast<char>(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(length >> shift);
  }
  const char mask[4] = {0x11, 0x22, 0x33, 0x44};
  if (masked) out.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) out += static_cast<char>(payload[i] ^ (masked ? mask[i % 4] : 0));
  return out;
}

/// A bare TCP client, as an attacker would have one; from any 127.x.y.z address.
class RawSocket {
 public:
  RawSocket(uint16_t port, const std::string& from = "127.0.0.1", int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~RawSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool connected() const { return connected_; }
  /// Writes what fits now; false once the connection is gone.
  bool Write(const std::string& bytes) {
    size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && Clock::now() < deadline) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN) {
        return false;
      } else {
        return true;  // the peer stopped reading: what it has is enough for the case
      }
    }
    return true;
  }
  /// Reads what arrived; false once the server closed (or reset) the connection.
  bool Drain() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) return false;
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
  }
  const std::string& received() const { return received_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string received_;
};

/// A WebSocket server on 127.0.0.1 and the events it reported.
struct Server {
  explicit Server(WebSocketOptions options = {}) {
    options.bindAddress = "127.0.0.1";
    transport = std::make_unique<WebSocketTransport>(options);
    EXPECT_TRUE(transport->Listen(0));
  }
  void Pump() {
    transport->Poll(0, events);
    for (const auto& e : events) {
      if (e.type == TransportEvent::Type::Connected) opened.push_back(e.connection);
      if (e.type == TransportEvent::Type::Data) messages.push_back(e.data);
      if (e.type == TransportEvent::Type::Disconnected) closed.push_back(e);
    }
    events.clear();
  }
  /// Pumps (and runs `also`) until `done` holds or the time is up.
  bool PumpUntil(const std::function<bool()>& done, double seconds = 5.0, const std::function<void()>& also = {}) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      Pump();
      if (also) also();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  uint16_t port() const { return transport->LocalPort(); }

  std::unique_ptr<WebSocketTransport> transport;
  std::vector<TransportEvent> events;
  std::vector<ConnectionId> opened;
  std::vector<std::vector<uint8_t>> messages;
  std::vector<TransportEvent> closed;
};

/// A real client of the transport: connects to `server`, says one message and hears it back.
struct Client {
  explicit Client(WebSocketOptions options = {}) : transport(std::move(options)) {}
  /// Connects and pumps both until connected or failed; the connection id, or 0.
  ConnectionId Join(Server& server, double seconds = 5.0) {
    if (!transport.Connect("127.0.0.1", server.port())) return 0;
    server.PumpUntil([&] { return id != 0 || failed; }, seconds, [&] { Pump(); });
    return id;
  }
  void Pump() {
    std::vector<TransportEvent> events;
    transport.Poll(0, events);
    for (auto& e : events) {
      if (e.type == TransportEvent::Type::Connected) id = e.connection;
      if (e.type == TransportEvent::Type::Data) messages.push_back(e.data);
      if (e.type == TransportEvent::Type::Disconnected) {
        failed = e.reason == DisconnectReason::ConnectFailed;
        closedBy = e.reason;
        gone = true;
      }
    }
  }
  WebSocketTransport transport;
  ConnectionId id = 0;
  bool failed = false;
  bool gone = false;
  DisconnectReason closedBy = DisconnectReason::ClosedByPeer;
  std::vector<std::vector<uint8_t>> messages;
};

/// The server still takes a real client and carries a message both ways.
void ExpectServerStillServes(Server& server) {
  Client client;
  const ConnectionId toServer = client.Join(server);
  ASSERT_NE(toServer, 0u) << "a real client could not connect";
  const std::vector<uint8_t> hello{1, 2, 3};
  const size_t before = server.messages.size();
  ASSERT_TRUE(client.transport.Send(toServer, hello));
  ASSERT_TRUE(server.PumpUntil([&] { return server.messages.size() > before; }, 5.0, [&] { client.Pump(); }));
  EXPECT_EQ(server.messages.back(), hello);
  ASSERT_TRUE(server.transport->Send(server.opened.back(), hello));
  EXPECT_TRUE(server.PumpUntil([&] { return !client.messages.empty(); }, 5.0, [&] { client.Pump(); }));
}

TEST(WebSocketTransport, MessagesArriveWholeInOrderAndOversizedOnesEndTheConnection) {
  Server server;
  WebSocketOptions bigger;
  bigger.maxMessageBytes = 1024 * 1024;
  bigger.maxQueuedBytes = 4 * 1024 * 1024;
  Client client(bigger);
  const ConnectionId toServer = client.Join(server);
  ASSERT_NE(toServer, 0u);
  ASSERT_EQ(server.opened.size(), 1u);
  std::vector<std::vector<uint8_t>> sent;
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}, size_t{200 * 1024}}) {
    std::vector<uint8_t> m(size);
    for (size_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(i * 7 + size);
    sent.push_back(m);
    ASSERT_TRUE(client.transport.Send(toServer, m));
  }
  ASSERT_TRUE(server.PumpUntil([&] { return server.messages.size() == sent.size(); }, 5.0, [&] { client.Pump(); }));
  EXPECT_EQ(server.messages, sent);
  EXPECT_EQ(server.transport->Counters(server.opened[0]).messagesIn, sent.size());

  // The server refuses to send what it would not accept, and drops a peer that sends it.
  const std::vector<uint8_t> oversized(512 * 1024, 0x5A);
  EXPECT_FALSE(server.transport->Send(server.opened[0], oversized));
  ASSERT_TRUE(client.transport.Send(toServer, oversized));
  ASSERT_TRUE(server.PumpUntil([&] { return !server.closed.empty(); }, 5.0, [&] { client.Pump(); }));
  EXPECT_EQ(server.messages.size(), sent.size()) << "the oversized message arrived";
  EXPECT_EQ(server.transport->guardCounters().protocolErrors, 1u);
}

TEST(WebSocketTransport, ACloseDeliversWhatWasQueuedFirstAndIsReportedOnBothSides) {
  Server server;
  Client client;
  ASSERT_NE(client.Join(server), 0u);
  const ConnectionId toClient = server.opened.at(0);
  for (uint8_t i = 0; i < 50; ++i) ASSERT_TRUE(server.transport->Send(toClient, std::vector<uint8_t>(1000, i)));
  server.transport->Disconnect(toClient);
  EXPECT_FALSE(server.transport->Send(toClient, std::vector<uint8_t>{1})) << "a closing connection takes no more";
  ASSERT_TRUE(server.PumpUntil([&] { return client.gone && !server.closed.empty(); }, 5.0, [&] { client.Pump(); }));
  ASSERT_EQ(client.messages.size(), 50u);
  EXPECT_EQ(client.messages.back(), std::vector<uint8_t>(1000, 49));
  EXPECT_EQ(client.closedBy, DisconnectReason::ClosedByPeer);
  EXPECT_EQ(server.closed[0].reason, DisconnectReason::ClosedLocally);
}

TEST(WebSocketTransport, AConnectToNobodyFailsAndAPeerThatFallsSilentTimesOut) {
  Client nobody;
  {
    Server gone;
    const uint16_t port = gone.port();
    gone.transport->Shutdown();
    ASSERT_TRUE(nobody.transport.Connect("127.0.0.1", port));
  }
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!nobody.gone && Clock::now() < deadline) nobody.Pump();
  EXPECT_TRUE(nobody.failed);

  // A connect given up before it is up is closed locally, as over ENet.
  Server up;
  Client early;
  ASSERT_TRUE(early.transport.Connect("127.0.0.1", up.port()));
  early.transport.Disconnect(1);  // the first connection's id
  EXPECT_TRUE(up.PumpUntil([&] { return early.gone; }, 2.0, [&] { early.Pump(); }));
  EXPECT_EQ(early.closedBy, DisconnectReason::ClosedLocally);

  // A peer that upgrades and then says nothing, not even the pong to our ping.
  WebSocketOptions quick;
  quick.timeoutSeconds = 1.0f;
  Server server(quick);
  RawSocket silent(server.port());
  ASSERT_TRUE(silent.Write(kUpgrade));
  ASSERT_TRUE(server.PumpUntil([&] { return !server.opened.empty(); }));
  const auto opened = Clock::now();
  ASSERT_TRUE(server.PumpUntil([&] { return !server.closed.empty(); }, 4.0));
  const double took = std::chrono::duration<double>(Clock::now() - opened).count();
  EXPECT_EQ(server.closed[0].reason, DisconnectReason::TimedOut);
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 2.0);
}

// ---------------------------------------------------------------- TLS

/// A self-signed certificate for localhost and 127.0.0.1, made with the openssl command.
struct Certificate {
  Certificate() {
    dir = std::filesystem::temp_directory_path() / ("skiprock-ws-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost"
        " -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
        key + " -out " + cert + " >/dev/null 2>&1";
    made = std::system(command.c_str()) == 0;
  }
  ~Certificate() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  std::string cert, key;
  bool made = false;
};

TEST(WebSocketTransport, WssChecksTheCertificateUnlessToldNotTo) {
  Certificate certificate;
  ASSERT_TRUE(certificate.made) << "openssl could not make a certificate";
  WebSocketOptions secure;
  secure.tlsCertFile = certificate.cert;
  secure.tlsKeyFile = certificate.key;
  Server server(secure);
  ASSERT_TRUE(server.transport->secure());

  engine::LogCapture log;
  struct Case {
    const char* name;
    WebSocketOptions client;
    bool joins;
  };
  WebSocketOptions trusting;
  trusting.tls = true;
  trusting.caFile = certificate.cert;
  WebSocketOptions systemStore;
  systemStore.tls = true;
  WebSocketOptions insecure;
  insecure.tls = true;
  insecure.insecure = true;
  const Case cases[] = {
      {"trusts the certificate it was given", trusting, true},
      {"checks against the system store, which does not know it", systemStore, false},
      {"accepts anything when insecure", insecure, true},
      {"speaks plain ws to a wss port", WebSocketOptions{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(c.client);
    const ConnectionId id = client.Join(server);
    EXPECT_EQ(id != 0, c.joins);
    EXPECT_EQ(client.failed, !c.joins);
    if (id != 0) {
      ASSERT_TRUE(client.transport.Send(id, std::vector<uint8_t>{9, 8, 7}));
      EXPECT_TRUE(server.PumpUntil([&] { return !server.messages.empty(); }, 5.0, [&] { client.Pump(); }));
      server.messages.clear();
    }
  }
  EXPECT_TRUE(log.Contains("certificate verify failed")) << "the client says why it gave up";
  EXPECT_TRUE(log.Contains("TLS handshake failed")) << "the server says why it closed";

  WebSocketOptions missing = secure;
  missing.tlsKeyFile = (certificate.dir / "nothing.pem").string();
  WebSocketTransport broken(missing);
  EXPECT_FALSE(broken.Listen(0));
  EXPECT_TRUE(log.Contains("cannot load the TLS certificate"));
}

// ---------------------------------------------------------------- hostile peers

struct Hostile {
  const char* name;
  /// What the peer does once connected (it may keep going while the server is pumped).
  std::function<void(RawSocket&, Server&)> act;
  /// The log line that names what happened.
  const char* logged;
};

/// Upgrades (a client waits for the server's answer before it sends frames), then sends `then`.
void UpgradeThen(RawSocket& s, Server& server, const std::string& then) {
  s.Write(kUpgrade);
  server.PumpUntil([&] { return !s.Drain() || s.received().find("\r\n\r\n") != std::string::npos; });
  ASSERT_THAT(s.received(), ::testing::StartsWith("HTTP/1.1 101"));
  s.Write(then);
}

const std::vector<Hostile>& HostileCases() {
  static const std::vector<Hostile> cases = {
      {"garbage before the upgrade",
       [](RawSocket& s, Server&) { s.Write("\x16\x03\x01\x02\x00 not http at all\r\n\r\n"); }, "bad upgrade request"},
      {"an upgrade to another path",
       [](RawSocket& s, Server&) { s.Write("GET /admin HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n\r\n"); },
       "asked for /admin; answered 404"},
      {"an oversize frame",
       [](RawSocket& s, Server& server) { UpgradeThen(s, server, Frame(0x2, "", true, true, 1ull << 40)); },
       "framing rules"},
      {"a fragmented message past the largest size",
       [](RawSocket& s, Server& server) {
         std::string frames = Frame(0x2, std::string(64 * 1024, 'a'), false);
         for (int i = 0; i < 5; ++i) frames += Frame(0x0, std::string(64 * 1024, 'b'), false);
         UpgradeThen(s, server, frames);
       },
       "framing rules"},
      {"10,000 pings",
       [](RawSocket& s, Server& server) {
         std::string pings;
         for (int i = 0; i < 10000; ++i) pings += Frame(0x9, "ping");
         UpgradeThen(s, server, pings);
       },
       "flood of control frames"},
      {"an unmasked frame",
       [](RawSocket& s, Server& server) { UpgradeThen(s, server, Frame(0x2, "hello", true, false)); }, "framing rules"},
      {"a bad opcode", [](RawSocket& s, Server& server) { UpgradeThen(s, server, Frame(0x3, "x")); }, "framing rules"},
      {"a close in the middle of a message",
       [](RawSocket& s, Server& server) {
         UpgradeThen(s, server, Frame(0x2, "first half", false) + Frame(0x8, std::string("\x03\xe8", 2)));
       },
       "closed by the peer"},
      {"a text message", [](RawSocket& s, Server& server) { UpgradeThen(s, server, Frame(0x1, "hello")); },
       "text message"},
      {"a TCP connection that never sends", [](RawSocket&, Server&) {}, "no upgrade within the deadline"},
      {"frames before the upgrade is answered", [](RawSocket& s, Server&) { s.Write(kUpgrade + Frame(0x2, "early")); },
       "sent data before the upgrade was answered"},
      {"a TCP connection that never reads",
       [](RawSocket& s, Server& server) {
         s.Write(kUpgrade);
         server.PumpUntil([&] { return !server.opened.empty(); });
         // The server has things to say; the peer reads none of them.
         for (int i = 0; i < 200 && server.closed.empty(); ++i) {
           server.transport->Send(server.opened.back(), std::vector<uint8_t>(200 * 1024, 0x42));
           server.Pump();
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
       },
       "does not read; cut off"},
  };
  return cases;
}

class HostilePeer : public ::testing::TestWithParam<size_t> {};

TEST_P(HostilePeer, IsCutOffWithALogLineAndTheServerGoesOn) {
  const Hostile& c = HostileCases()[GetParam()];
  engine::LogCapture log;
  Server server;
  {
    RawSocket peer(server.port(), "127.0.1.7", 4096);
    ASSERT_TRUE(peer.connected());
    c.act(peer, server);
    // The server closes the TCP connection, and says why.
    const bool cut = server.PumpUntil([&] { return !peer.Drain() && log.Contains(c.logged); }, 5.0);
    EXPECT_TRUE(cut) << "still open, or no line containing \"" << c.logged << "\"";
    if (std::string(c.name) == "an upgrade to another path") {
      EXPECT_THAT(peer.received(), ::testing::StartsWith("HTTP/1.1 404"));
    }
  }
  EXPECT_EQ(server.transport->ConnectionCount(), 0u);
  ExpectServerStillServes(server);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePeer, ::testing::Range(size_t{0}, HostileCases().size()), [](const auto& test) {
  std::string name;
  for (char ch : std::string(HostileCases()[test.param].name)) {
    if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
  }
  return name;
});

TEST(WebSocketTransport, OnlySoManyConnectionsFromOneAddressExceptLoopbackAndAFullServerMakesRoom) {
  WebSocketOptions options;
  options.exemptLoopback = false;
  options.maxConnectionsPerAddress = 3;
  Server server(options);
  std::vector<std::unique_ptr<RawSocket>> held;
  for (int i = 0; i < 5; ++i) held.push_back(std::make_unique<RawSocket>(server.port(), "127.0.2.1"));
  server.PumpUntil([&] { return server.transport->guardCounters().refusedAtCapacity >= 2; }, 2.0);
  EXPECT_EQ(server.transport->guardCounters().refusedAtCapacity, 2u);
  EXPECT_EQ(server.transport->ConnectionCount(), 3u);

  // A full server cuts the oldest upgrade in progress for a newcomer.
  WebSocketOptions small;
  small.maxConnections = 4;
  Server full(small);
  std::vector<std::unique_ptr<RawSocket>> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(std::make_unique<RawSocket>(full.port()));
  full.PumpUntil([&] { return full.transport->ConnectionCount() == 4; }, 2.0);
  Client client;
  EXPECT_NE(client.Join(full), 0u);
  EXPECT_GE(full.transport->guardCounters().evictedHandshakes, 1u);
}

// A real client of the networking layer joins within 3 s while 1,000 hostile connections from 26
// loopback addresses are open, a mix of the table's cases.
TEST(WebSocketLayer, ARealClientJoinsWhileAThousandHostileConnectionsAreOpen) {
  Rig rig(Link::WebSocket);
  rig.AddWorld("server");
  rig.AddWorld("client1");
  ASSERT_TRUE(rig.StartServer());
  const uint16_t port = rig.net(0).ListeningPort();
  std::vector<std::unique_ptr<RawSocket>> hostile;
  const std::string pings = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += Frame(0x9, "p");
    return s;
  }();
  for (int i = 0; i < 1000; ++i) {
    hostile.push_back(std::make_unique<RawSocket>(port, "127.0.1." + std::to_string(1 + i % 26), 4096));
    RawSocket& s = *hostile.back();
    switch (i % 5) {
      case 0: break;                             // says nothing
      case 1: s.Write("GET /pla"); break;        // trickles, never finishes
      case 2: s.Write(kUpgrade); break;          // upgrades, then never reads nor sends
      case 3: s.Write(kUpgrade + pings); break;  // frames before the answer: refused
      case 4: s.Write("garbage\r\n\r\n"); break;
    }
    if (i % 50 == 0) rig.Step();
  }
  const auto start = Clock::now();
  ASSERT_TRUE(rig.StartClient(1));
  const bool joined =
      rig.StepUntil([&] { return rig.net(1).IsConnectedClient() || Clock::now() - start > std::chrono::seconds(10); },
                    1000000) &&
      rig.net(1).IsConnectedClient();
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  ASSERT_TRUE(joined);
  EXPECT_LT(took, 3.0) << "joined after " << took << " s";
}

}  // namespace
}  // namespace skiprock::net::testing
