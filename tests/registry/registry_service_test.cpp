/*
 * Runs a real registry service on loopback and checks what it answers over HTTP: which heartbeats
 * it records or refuses, which server it offers, when silent servers drop out, and how it handles
 * oversized requests, tokens and TLS. Most tests follow one path: a set_server request changes the
 * table, then get_server and server_list are read back as JSON and compared with whole expected
 * objects. Expiry is driven by advancing the fixture's clock by hand, so no test sleeps for it.
 * Options are read when the service is built, so fixtures that need special ones start the
 * registry inside the test. The last tests use options and services directly, to check the reasons
 * given for refusing to start.
 */
#include "registry/registry_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_server.h"
#include "platform/engine/log.h"
#include "platform/http/curl_http_client.h"
#include "platform/tokens/join_token.h"
#include "registry_fixture.h"

namespace skiprock::registry {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// For tests that need nothing but the default options. A test that changes an option derives from
// RegistryFixture instead, because here the registry is already running when the body begins.
class RegistryServiceTest : public RegistryFixture {
 protected:
  // A fatal assertion inside StartRegistry only leaves that helper, but GoogleTest skips the test
  // body after a fatal failure in SetUp, so no test here runs with a null client.
  void SetUp() override { StartRegistry(Options()); }
};

// The fixture's client connects over loopback, so the source address that replaces the empty ip is
// 127.0.0.1.
TEST_F(RegistryServiceTest, HeartbeatWithEmptyIpIsRecordedUnderItsSourceAddress) {
  EXPECT_EQ(Register("", 7777, 3, 125), 200);
  EXPECT_EQ(GetServer(), Entry("127.0.0.1", 7777, 3, 125));
  EXPECT_EQ(ServerList(), json::array({Entry("127.0.0.1", 7777, 3, 125)}));
}

// Address and port together are the key. The second heartbeat replaces 1 player and 20 s by 4 and
// 25, while port 7778 on the same address makes a second entry. The arrays are compared in order,
// so the order of the list is checked as well.
TEST_F(RegistryServiceTest, HeartbeatUpdatesTheServerUnderTheSameAddressAndPort) {
  ASSERT_EQ(Register("10.0.0.5", 7777, 1, 20), 200);
  ASSERT_EQ(Register("10.0.0.5", 7777, 4, 25), 200);
  ASSERT_EQ(Register("10.0.0.5", 7778, 0, 0), 200);
  EXPECT_EQ(ServerList(), json::array({Entry("10.0.0.5", 7777, 4, 25), Entry("10.0.0.5", 7778, 0, 0)}));
}

// "No server" is a normal reply of the usual shape, with "0" strings for the numbers, and not an
// error or an empty body. The game's ParseServerReply reads exactly this as NoServer.
TEST_F(RegistryServiceTest, WithNoServerTheOfferHasAnEmptyIpAndAllFourMembers) {
  EXPECT_EQ(GetServer(), Entry("", 0, 0, 0));
  EXPECT_EQ(ServerList(), json::array());
}

// A server that also accepts WebSocket connections reports wsPort, and optionally wss and wsHost.
// The registry composes the address from them: wss selects the scheme, wsHost replaces the ip, and
// an IPv6 address gets brackets so that its colons are not confused with the one before the port.
TEST_F(RegistryServiceTest, AServerWithAWebSocketDoorIsOfferedWithItsWsAddress) {
  struct Case {
    std::string members;  // after the four
    std::string ip;
    std::string ws;  // empty: no "ws" member at all
  };
  // The first four cases report the same address and port, so each must replace what the one
  // before left behind. The plain one comes first, while the entry has no "ws" yet.
  const Case cases[] = {
      {"", "10.0.0.1", ""},
      {"&wsPort=7777", "10.0.0.1", "ws://10.0.0.1:7777"},
      {"&wsPort=8443&wss=1", "10.0.0.1", "wss://10.0.0.1:8443"},
      {"&wsPort=8443&wss=1&wsHost=play.example.org", "10.0.0.1", "wss://play.example.org:8443"},
      {"&wsPort=7000", "fd00::5", "ws://[fd00::5]:7000"},
      {"&wsPort=7000", "", "ws://127.0.0.1:7000"},  // the source address stands for an empty ip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members + " " + c.ip);
    ASSERT_EQ(Get("/api/util/set_server?ip=" + c.ip + "&port=7777&playerCount=3&gameTimer=9" + c.members).first, 200);
    const std::string address = c.ip.empty() ? "127.0.0.1" : c.ip;
    // Whole objects are compared, so an entry without a WebSocket port must lack the "ws" member
    // altogether; an empty string there would fail.
    json expected = Entry(address, 7777, 3, 9);
    if (!c.ws.empty()) expected["ws"] = c.ws;
    // Stays a JSON null when no entry matches, which then differs from the expected object, so a
    // missing server fails the case.
    json listed;
    for (const json& entry : ServerList()) {
      if (entry["ip"] == address) listed = entry;
    }
    EXPECT_EQ(listed, expected);
  }
  EXPECT_EQ(GetServer()["ws"], "wss://play.example.org:8443") << "the offer carries it too";
  // Each string is appended to an otherwise valid heartbeat, so the reason can only come from the
  // WebSocket members. An IPv6 address is refused as wsHost although it is accepted as ip.
  const std::pair<const char*, const char*> bad[] = {
      {"&wsPort=0", "wsPort out of range"},
      {"&wsPort=x", "wsPort is not a number"},
      {"&wsPort=1&wsPort=2", "repeated wsPort"},
      {"&wsPort=80&wss=2", "wss out of range"},
      {"&wss=1", "wss and wsHost need wsPort"},
      {"&wsPort=80&wsHost=a%20b", "wsHost is not a host name"},
      {"&wsPort=80&wsHost=fd00::1", "wsHost is not a host name"},
  };
  for (const auto& [members, reason] : bad) {
    SCOPED_TRACE(members);
    auto [status, body] =
        Get(std::string("/api/util/set_server?ip=10.0.0.9&port=7777&playerCount=0&gameTimer=0") + members);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body, reason);
  }
}

TEST_F(RegistryServiceTest, OfferPrefersTheFullestThenTheLeastElapsedJoinableServer) {
  struct Server {
    const char* ip;
    int players;
    int timer;
  };
  const Server servers[] = {
      {"10.0.0.1", 10, 50},  // full
      {"10.0.0.2", 9, 590},  // exactly 10 s left: not more than 10
      {"10.0.0.3", 9, 600},  // match over
      {"10.0.0.4", 7, 300},  //
      {"10.0.0.5", 7, 120},  // the offer: 7 players, least elapsed
      {"10.0.0.6", 2, 0},    //
  };
  // The expected winner is fifth of six, so neither taking the first nor the last registration
  // would pass.
  for (const Server& s : servers) ASSERT_EQ(Register(s.ip, 7777, s.players, s.timer), 200);
  EXPECT_EQ(GetServer(), Entry("10.0.0.5", 7777, 7, 120));
  EXPECT_EQ(ServerList().size(), 6u);  // the list shows every live server, joinable or not

  // 589 elapsed leaves 11 s: joinable, and with 9 players now the fullest.
  ASSERT_EQ(Register("10.0.0.2", 7777, 9, 589), 200);
  EXPECT_EQ(GetServer(), Entry("10.0.0.2", 7777, 9, 589));
}

// Starts nothing by itself, since the join key has to be in the options before the service is
// built.
class RegistryJoinKeyTest : public RegistryFixture {};

TEST_F(RegistryJoinKeyTest, WithAJoinKeyEachOfferCarriesAFreshTokenForTheOfferedServerAndWithoutOneNone) {
  RegistryOptions options = Options();
  options.joinKey = "the key";
  StartRegistry(options);
  ASSERT_EQ(Register("10.0.0.5", 7777, 1, 20), 200);
  // Nothing changes between these two polls, so a differing token can only come from the offer
  // itself.
  const json first = GetServer(), second = GetServer();
  ASSERT_TRUE(first.contains("joinToken")) << first.dump();
  EXPECT_NE(first["joinToken"], second["joinToken"]) << "a nonce per offer";
  json four = first;
  four.erase("joinToken");
  EXPECT_EQ(four, Entry("10.0.0.5", 7777, 1, 20)) << "the four members stay as they are";
  // The verifier plays the game server's part: it holds the same key and its own address and port,
  // and must accept the token the registry issued for them.
  tokens::JoinTokenVerifier server("the key", std::string("10.0.0.5"), 7777);
  const std::string token = first["joinToken"];
  // The verifier is given wall-clock seconds, not the fixture's hand-driven clock, which starts
  // just one hour after its epoch.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_EQ(server.Check(std::vector<uint8_t>(token.begin(), token.end()), now), tokens::JoinVerdict::Valid);

  // Called by hand to drop the first registry before a second is started in the same test.
  // GoogleTest calls it again at the end, which works because it only clears pointers.
  TearDown();
  StartRegistry(Options());
  ASSERT_EQ(Register("10.0.0.5", 7777, 1, 20), 200);
  EXPECT_FALSE(GetServer().contains("joinToken")) << "no key, no token";
}

// Pins the limit to the millisecond: 10 s + 4.999 s of silence still counts as live, and 1 ms more
// does not. The second server, heard from at 10 s, is then silent for only 5 s and stays.
TEST_F(RegistryServiceTest, ServerSilentFor15SecondsIsNoLongerOffered) {
  ASSERT_EQ(Register("10.0.0.1", 7777, 1, 10), 200);
  clock.Advance(10s);
  ASSERT_EQ(Register("10.0.0.2", 7777, 0, 0), 200);
  clock.Advance(4999ms);  // 10.0.0.1 silent for 14.999 s
  // With 1 player against 0 this server wins for as long as it is live, so the change of offer
  // below can only come from its expiry.
  EXPECT_EQ(GetServer()["ip"], "10.0.0.1");
  clock.Advance(1ms);  // 15 s
  EXPECT_EQ(GetServer()["ip"], "10.0.0.2");
  EXPECT_EQ(ServerList(), json::array({Entry("10.0.0.2", 7777, 0, 0)}));

  // A heartbeat brings it back.
  ASSERT_EQ(Register("10.0.0.1", 7777, 2, 40), 200);
  EXPECT_EQ(GetServer(), Entry("10.0.0.1", 7777, 2, 40));
}

// Reasons are compared word for word, so rewording one in the service means changing it here too.
TEST_F(RegistryServiceTest, BadQueryValuesGet400WithAReasonAndChangeNothing) {
  struct Case {
    std::string query;
    std::string reason;
  };
  // A value that is not plain digits, or too large to parse such as the 20-digit port, is "not a
  // number"; one that parses but breaks a limit is "out of range". So -1 falls in the first group
  // and 65536 in the second. The optional botCount is limited by the players: 4 bots among 3
  // players is refused.
  std::vector<Case> cases = {
      {"port=7777&playerCount=0&gameTimer=0", "missing ip"},
      {"ip=&playerCount=0&gameTimer=0", "missing port"},
      {"ip=&port=7777&gameTimer=0", "missing playerCount"},
      {"ip=&port=7777&playerCount=0", "missing gameTimer"},
      {"ip=&port=abc&playerCount=0&gameTimer=0", "port is not a number"},
      {"ip=&port=&playerCount=0&gameTimer=0", "port is not a number"},
      {"ip=&port=77.5&playerCount=0&gameTimer=0", "port is not a number"},
      {"ip=&port=-1&playerCount=0&gameTimer=0", "port is not a number"},
      {"ip=&port=99999999999999999999&playerCount=0&gameTimer=0", "port is not a number"},
      {"ip=&port=0&playerCount=0&gameTimer=0", "port out of range"},
      {"ip=&port=65536&playerCount=0&gameTimer=0", "port out of range"},
      {"ip=&port=7777&playerCount=1001&gameTimer=0", "playerCount out of range"},
      {"ip=&port=7777&playerCount=0&gameTimer=601", "gameTimer out of range"},
      {"ip=&port=7777&port=7778&playerCount=0&gameTimer=0", "repeated port"},
      {"ip=&port=7777&playerCount=3&gameTimer=0&botCount=4", "botCount out of range"},
      {"ip=&port=7777&playerCount=3&gameTimer=0&botCount=x", "botCount is not a number"},
      {"ip=&port=7777&playerCount=3&gameTimer=0&botCount=1&botCount=2", "repeated botCount"},
      {"ip=a%20b&port=7777&playerCount=0&gameTimer=0", "ip is not an address"},
      {"ip=%3Cscript%3E&port=7777&playerCount=0&gameTimer=0", "ip is not an address"},
      {"ip=" + std::string(254, 'a') + "&port=7777&playerCount=0&gameTimer=0", "ip is not an address"},
  };
  // Neither a host name nor an address, though made of the characters that addresses use.
  for (const char* ip : {"-", "....", ".", "a..b", "-game.example.org", "game-.example.org", "example.org.",
                         "1.2.3.999", "1.2.3", "01.2.3.4", "::g", "1:2:3", "game_3.example.org"}) {
    cases.push_back({std::string("ip=") + ip + "&port=7777&playerCount=0&gameTimer=0", "ip is not an address"});
  }
  // A DNS label holds at most 63 characters. This name has a label of 64 but only 68 in total, so
  // the label limit alone must refuse it.
  cases.push_back({"ip=" + std::string(64, 'a') + ".org&port=7777&playerCount=0&gameTimer=0", "ip is not an address"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto [status, body] = Get("/api/util/set_server?" + c.query);
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body, c.reason);
  }
  // Read once after all the cases: a single heartbeat recorded in spite of its 400 would show up
  // here.
  EXPECT_EQ(ServerList(), json::array());
}

// Covers IPv4, IPv6, an IPv4-mapped address, and host names with a hyphen, a single label, a
// leading digit and a punycode label. The leading digit matters because such a name must not be
// taken for a malformed IPv4 address.
TEST_F(RegistryServiceTest, ReportedAddressesOfEveryKindAreAccepted) {
  for (const char* ip : {"192.168.1.20", "fd00::1", "::ffff:10.0.0.1", "game-3.example.org", "localhost", "3com.net",
                         "xn--bcher-kva.example"}) {
    SCOPED_TRACE(ip);
    EXPECT_EQ(Register(ip, 7777, 0, 0), 200);
  }
  // One entry for each of the seven, so no two of them were merged.
  EXPECT_EQ(ServerList().size(), 7u);
}

// The two limits have their own statuses: 414 for the address line and 413 for the body. The 4 KiB
// POST gets 413, not the 404 that a small POST to get_server gets.
TEST_F(RegistryServiceTest, RequestsBeyondTheSizeLimitsAreRefused) {
  auto longUri = Get("/api/util/get_server?pad=" + std::string(10000, 'x'));
  EXPECT_EQ(longUri.first, 414);
  auto bigBody = client->Post("/api/util/set_server", std::string(4 * 1024, 'x'), "text/plain");
  ASSERT_TRUE(bigBody);
  EXPECT_EQ(bigBody->status, 413);
  // The service is still there.
  EXPECT_EQ(GetServer()["ip"], "");
}

// Sends `head` and then `filler` over and over, up to 64 MiB; returns how much got through before the
// registry shut the connection.
size_t SendUntilRefused(int port, const std::string& head, const std::string& filler) {
  // A bare socket, because an HTTP client would send a finished request, and these must never end.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  size_t sent = 0;
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::send(sock, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
    // The cap ends the loop if the registry never hangs up; the caller's much lower bound then
    // fails.
    while (sent < (size_t{64} << 20)) {
      // Without MSG_NOSIGNAL, writing to a connection the registry has closed would raise SIGPIPE
      // and kill the whole test program instead of returning an error.
      const ssize_t n = ::send(sock, filler.data(), filler.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      // Counts what the kernel accepted, including bytes still in socket buffers, so the total can
      // exceed what the registry has read.
      sent += static_cast<size_t>(n);
    }
  }
  ::close(sock);
  return sent;
}

TEST_F(RegistryServiceTest, EndlessRequestIsCutOffAndTheRegistryStaysUp) {
  struct Case {
    const char* name;
    std::string head;
    std::string filler;
  };
  // The first head is followed by complete header lines but never by the blank line that ends
  // them. The second never ends even its first line, so a limit that is checked only at a line's
  // end would not stop it.
  const std::vector<Case> cases = {
      {"endless header lines", "GET /api/util/get_server HTTP/1.1\r\nHost: x\r\n",
       "X-Pad: " + std::string(8000, 'a') + "\r\n"},
      {"endless request line", "GET /api/util/get_server?", std::string(8192, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 16 MiB leaves ample room for socket buffers, yet lies well below the 64 MiB reached when
    // nothing stops the sender.
    EXPECT_LT(SendUntilRefused(service->Port(), c.head, c.filler), size_t{16} << 20);
    EXPECT_EQ(Get("/api/util/get_server").first, 200);
  }
}

TEST_F(RegistryServiceTest, KeptAliveConnectionServesManyRequests) {
  int connections = 0;
  // cpp-httplib runs this callback for each socket it creates, so it counts connections. It has to
  // be set before the first request, which is what opens one. It refers to a local, so the client
  // must open no connection after this test ends.
  client->set_socket_options([&](socket_t) { ++connections; });
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Get("/api/util/get_server").first, 200);
  EXPECT_EQ(connections, 1);  // cpp-httplib's own default would close it after 5 requests
}

TEST_F(RegistryServiceTest, StopDoesNotWaitForIdleKeptAliveConnections) {
  ASSERT_EQ(Get("/api/util/get_server").first, 200);  // the client now holds an idle connection
  // Real time is measured here, because the hand-driven clock has no influence on socket timeouts.
  // A Stop that waited for the idle connection would take about 10 s, twice the bound.
  const auto start = std::chrono::steady_clock::now();
  service->Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);  // the keep-alive timeout is 10 s
}

// A known path with the wrong method is answered with 404 as well, not with 405.
TEST_F(RegistryServiceTest, UnknownPathsAndMethodsAreNotFound) {
  EXPECT_EQ(Get("/api/util/nothing").first, 404);
  EXPECT_EQ(Get("/").first, 404);
  auto post = client->Post("/api/util/get_server", "", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 404);
}

class RegistryLimitsTest : public RegistryFixture {};

TEST_F(RegistryLimitsTest, FullTableRefusesNewServersUntilOthersFallSilent) {
  RegistryOptions options = Options();
  options.maxServers = 2;
  StartRegistry(options);
  ASSERT_EQ(Register("10.0.0.1", 7777, 0, 0), 200);
  clock.Advance(5s);
  ASSERT_EQ(Register("10.0.0.2", 7777, 0, 0), 200);
  EXPECT_EQ(Register("10.0.0.3", 7777, 0, 0), 503);
  EXPECT_EQ(Register("10.0.0.1", 7777, 1, 5), 200);  // known servers still report
  clock.Advance(15s);                                // both silent now
  // No poll has run since the clock moved, so the room must be found without one.
  EXPECT_EQ(Register("10.0.0.3", 7777, 0, 0), 200);
  EXPECT_EQ(ServerList(), json::array({Entry("10.0.0.3", 7777, 0, 0)}));
}

class RegistryTokenTest : public RegistryFixture {
 protected:
  // A distinctive string, so that searching the log for it cannot match ordinary text.
  static constexpr const char* kToken = "registry-secret-4711";
};

// The scheme is matched without regard to case, the token exactly: one extra character is refused.
// The malformed query would earn a 400 if it were read, so its 403 shows that the token is checked
// first.
TEST_F(RegistryTokenTest, RegistrationNeedsTheTokenWhenOneIsConfigured) {
  // Must exist before the registry starts, or a warning logged during the start would be missed.
  engine::LogCapture log;
  RegistryOptions options = Options();
  options.token = kToken;
  StartRegistry(options);

  const std::string wrong = "Bearer not-the-secret";
  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0), 403);
  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0, {{"Authorization", wrong}}), 403);
  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0, {{"Authorization", std::string(kToken)}}), 403);  // no scheme
  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0, {{"Authorization", std::string("Bearer ") + kToken + "x"}}), 403);
  // A refused heartbeat is refused before its query is read, and changes nothing.
  EXPECT_EQ(Get("/api/util/set_server?port=bad", {{"Authorization", wrong}}).first, 403);
  EXPECT_EQ(ServerList(), json::array());

  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0, {{"Authorization", std::string("Bearer ") + kToken}}), 200);
  EXPECT_EQ(Register("10.0.0.2", 7777, 0, 0, {{"Authorization", std::string("bearer ") + kToken}}), 200);
  EXPECT_EQ(ServerList().size(), 2u);
  // Clients need no token to be matched.
  EXPECT_EQ(GetServer()["ip"], "10.0.0.1");

  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "no registration token configured"), 0u);
  // The five refusals above leave a single line, so repeated bad heartbeats do not fill the log.
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "wrong or missing token", "registry"), 1u);  // throttled
  // Neither the configured token nor the wrong one that a caller sent may appear in a log line.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.text.find(kToken), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("not-the-secret"), std::string::npos) << line.text;
  }
}

// With no token configured, an Authorization header is ignored rather than refused. The warning
// appears once, not once per heartbeat.
TEST_F(RegistryTokenTest, WithoutATokenRegistrationIsOpenAndOneWarningSaysSo) {
  engine::LogCapture log;
  StartRegistry(Options());
  EXPECT_EQ(Register("10.0.0.1", 7777, 0, 0), 200);
  EXPECT_EQ(Register("10.0.0.2", 7777, 0, 0, {{"Authorization", "Bearer anything"}}), 200);
  EXPECT_EQ(log.Count(engine::LogLevel::Warning, "no registration token configured", "registry"), 1u);
}

class RegistryTlsTest : public RegistryFixture {};

// The fixture's own client speaks plain HTTP, so this test builds the service itself and leaves
// registryClient and client null. The fixture's Get and Register helpers must not be used here.
TEST_F(RegistryTlsTest, ServesHttpsWithTheGivenCertificate) {
  testing::SelfSignedCertificate certificate;
  ASSERT_TRUE(certificate.ok);
  RegistryOptions options = Options();
  options.certFile = certificate.certFile;
  options.keyFile = certificate.keyFile;
  options.token = "tls-token";
  service = std::make_unique<RegistryService>(options);
  ASSERT_FALSE(service->Start());
  const std::string base = "https://127.0.0.1:" + std::to_string(service->Port());

  http::HttpClientOptions serverSide;
  // A self-signed certificate is its own issuer, so the certificate file also serves as the list
  // of trusted authorities.
  serverSide.caFile = certificate.certFile;
  serverSide.bearerToken = "tls-token";
  http::HttpClientOptions clientSide;
  clientSide.caFile = certificate.certFile;
  {
    // The inner block destroys both clients before TearDown destroys the service.
    http::CurlHttpClient heartbeat(serverSide);
    http::CurlHttpClient poll(clientSide);
    auto registered = heartbeat.Get(base + "/api/util/set_server?ip=&port=7777&playerCount=2&gameTimer=30");
    ASSERT_TRUE(registered.Ok()) << registered.error;
    auto offer = poll.Get(base + "/api/util/get_server");
    ASSERT_TRUE(offer.Ok()) << offer.error;
    // The poll carries no token and still gets the offer; the empty ip is filled from the source
    // address over TLS too.
    EXPECT_EQ(json::parse(offer.body), Entry("127.0.0.1", 7777, 2, 30));
    // Plain http to the TLS port gets nowhere.
    auto plain = poll.Get("http://127.0.0.1:" + std::to_string(service->Port()) + "/api/util/get_server");
    EXPECT_FALSE(plain.Ok());
  }
}

TEST(RegistryStartTest, BeyondLoopbackRegistrationNeedsATokenUnlessDeclaredOpen) {
  struct Case {
    const char* bind;
    const char* token;
    bool open;
    bool refused;
  };
  for (const Case& c :
       {Case{"0.0.0.0", "", false, true}, Case{"192.168.1.5", "", false, true}, Case{"::", "", false, true},
        Case{"0.0.0.0", "secret", false, false}, Case{"0.0.0.0", "", true, false}, Case{"127.0.0.1", "", false, false},
        Case{"localhost", "", false, false}, Case{"::1", "", false, false}}) {
    RegistryOptions options;
    options.bind = c.bind;
    options.token = c.token;
    options.open = c.open;
    const std::optional<std::string> reason = options.Validate();
    EXPECT_EQ(reason.has_value(), c.refused) << c.bind << " token '" << c.token << "' open " << c.open;
    // The second condition keeps a failed expectation above from dereferencing an empty optional.
    if (c.refused && reason) {
      EXPECT_EQ(*reason, std::string("listening on ") + c.bind +
                             " needs a registration token; start with --open to let any host register");
    }
  }
}

// Start returns the reason as an optional string, and an empty one means success. An empty
// optional is unequal to any text, so these comparisons also fail if the service starts after all.
TEST(RegistryStartTest, NamedReasonsWhenTheServiceCannotStart) {
  RegistryOptions halfTls;
  // Port 0 asks the system for a free port, so a port in use cannot be the reason for the failure.
  halfTls.port = 0;
  halfTls.certFile = "cert.pem";
  EXPECT_EQ(RegistryService(halfTls).Start(), "TLS needs both a certificate file and a key file");

  RegistryOptions missingFiles;
  missingFiles.port = 0;
  missingFiles.certFile = "/nonexistent/cert.pem";
  missingFiles.keyFile = "/nonexistent/key.pem";
  EXPECT_EQ(RegistryService(missingFiles).Start(), "cannot load the TLS certificate or key");

  RegistryOptions anyPort;
  anyPort.port = 0;
  // Has to stay alive until the end, as it holds the port that the second service must fail to
  // bind.
  RegistryService first(anyPort);
  ASSERT_FALSE(first.Start());
  RegistryOptions samePort;
  samePort.port = first.Port();
  auto error = RegistryService(samePort).Start();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("cannot bind"), std::string::npos);
}

}  // namespace
}  // namespace skiprock::registry
