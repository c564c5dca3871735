// The game's reading of registry replies, and its heartbeat address, against a scripted fake registry
// and against the real registry service.
#include <gtest/gtest.h>

#include "game/match/server_info_json.h"
#include "loopback_server.h"
#include "platform/engine/log.h"
#include "platform/http/curl_http_client.h"
#include "registry_fixture.h"

namespace skiprock::game {
namespace {

using namespace std::chrono_literals;
using Outcome = ServerReplyOutcome;

// The three outcomes here are not failures, so the failure text stays empty for all of them.
// EmptyBody is kept apart from NoServer: an empty body is not JSON at all, while a JSON null is a
// readable way of saying there is no server.
TEST(ParseServerReplyTest, ReadsEveryKindOfReply) {
  struct Case {
    const char* name;
    std::string text;
    Outcome outcome;
    ServerInfo info;
  };
  // An ip that is null or a number means no server, as an empty one does, and port "0" is then
  // accepted. Unknown members and member order do not matter, and leading zeros are read as
  // decimal: "0599" is 599.
  const std::vector<Case> cases = {
      {"offer", R"({"ip":"10.0.0.5","port":"7777","playerCount":"3","gameTimer":"125"})", Outcome::Offered,
       ServerInfo("10.0.0.5", 7777, 3, 125)},
      {"any order, extra members",
       R"({"region":"eu","gameTimer":"7","extra":{"a":[1,2]},"port":"7001","ip":"fd00::2","playerCount":"0"})",
       Outcome::Offered, ServerInfo("fd00::2", 7001, 0, 7)},
      {"leading zeros", R"({"ip":"h","port":"07777","playerCount":"00","gameTimer":"0599"})", Outcome::Offered,
       ServerInfo("h", 7777, 0, 599)},
      {"empty ip", R"({"ip":"","port":"0","playerCount":"0","gameTimer":"0"})", Outcome::NoServer, ServerInfo{}},
      {"null ip", R"({"ip":null,"port":"0","playerCount":"0","gameTimer":"0"})", Outcome::NoServer, ServerInfo{}},
      {"number ip", R"({"ip":17,"port":"0","playerCount":"0","gameTimer":"0"})", Outcome::NoServer, ServerInfo{}},
      {"json null", "null", Outcome::NoServer, ServerInfo{}},
      {"empty body", "", Outcome::EmptyBody, ServerInfo{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerReply reply = ParseServerReply(c.text);
    EXPECT_EQ(reply.outcome, c.outcome) << reply.failure;
    // Without an offer, Ip must equal that of a default ServerInfo, so callers see the same state
    // however the registry said "no server".
    EXPECT_EQ(reply.info.Ip, c.info.Ip);
    if (c.outcome == Outcome::Offered) {
      EXPECT_EQ(reply.info, c.info);
    }
    EXPECT_TRUE(reply.failure.empty());
  }
}

// An implausible token is dropped, leaving an empty string. HideJoinToken covers the token before
// a reply is logged, and returns text that is not JSON unchanged.
TEST(ParseServerReplyTest, AJoinTokenIsKeptWhenPlausibleAndNeverShownInTheLog) {
  // Ends inside the open joinToken string; each use below supplies the value, the closing quote
  // and the brace.
  const std::string offer = R"({"ip":"10.0.0.5","port":"7777","playerCount":"3","gameTimer":"1","joinToken":")";
  EXPECT_EQ(ParseServerReply(offer + R"(abc-_9"})").joinToken, "abc-_9");
  EXPECT_EQ(ParseServerReply(offer + R"(not a token"})").joinToken, "");
  // 513 characters are too many, although each of them is allowed.
  EXPECT_EQ(ParseServerReply(offer + std::string(513, 'a') + R"("})").joinToken, "");
  EXPECT_EQ(ParseServerReply(offer + R"(abc-_9"})").outcome, Outcome::Offered);
  const std::string shown = HideJoinToken(offer + R"(secret-token"})");
  EXPECT_EQ(shown.find("secret-token"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(hidden)"), std::string::npos);
  EXPECT_EQ(HideJoinToken("not json"), "not json");
}

// Failure texts name the member at fault and are compared exactly. A failed reply must leave Ip
// without a value, so a partly read server cannot be mistaken for an offer.
TEST(ParseServerReplyTest, UnreadableRepliesFailWithAReason) {
  struct Case {
    std::string text;
    std::string failure;
  };
  // The number members are checked even when the ip is empty: a numeric port beside an empty ip
  // fails instead of meaning NoServer. 2147483648 is one more than a signed 32-bit integer can
  // hold. Port "0" parses but is out of range once there is an ip. The \n in the raw string is a
  // JSON escape, so the parsed ip contains a real line break.
  const std::vector<Case> cases = {
      {R"({"ip":"10.0.0.5","port":7777,"playerCount":"3","gameTimer":"125"})", R"("port" is not a string)"},
      {R"({"ip":"","port":0,"playerCount":"0","gameTimer":"0"})", R"("port" is not a string)"},
      {R"({"ip":"h","port":"7777","playerCount":3,"gameTimer":"1"})", R"("playerCount" is not a string)"},
      {R"({"ip":"h","port":"7777","playerCount":"3","gameTimer":null})", R"("gameTimer" is not a string)"},
      {R"({"ip":"h","port":"7777","playerCount":"3"})", R"(reply has no "gameTimer")"},
      {R"({"port":"7777","playerCount":"3","gameTimer":"1"})", R"(reply has no "ip")"},
      {R"({"ip":"h","port":"77x","playerCount":"3","gameTimer":"1"})", R"("port" is not a decimal 32-bit integer)"},
      {R"({"ip":"h","port":" 7777","playerCount":"3","gameTimer":"1"})", R"("port" is not a decimal 32-bit integer)"},
      {R"({"ip":"h","port":"","playerCount":"3","gameTimer":"1"})", R"("port" is not a decimal 32-bit integer)"},
      {R"({"ip":"h","port":"7777","playerCount":"2147483648","gameTimer":"1"})",
       R"("playerCount" is not a decimal 32-bit integer)"},
      {R"({"ip":"h","port":"7.5","playerCount":"3","gameTimer":"1"})", R"("port" is not a decimal 32-bit integer)"},
      {R"({"ip":"h","port":"0","playerCount":"3","gameTimer":"1"})", R"("port" is out of range)"},
      {R"({"ip":"h","port":"65536","playerCount":"3","gameTimer":"1"})", R"("port" is out of range)"},
      {R"({"ip":"a\nb","port":"7777","playerCount":"3","gameTimer":"1"})", R"("ip" is not an address)"},
      {R"(["ip","port"])", "reply is not a JSON object"},
      {R"("10.0.0.5")", "reply is not a JSON object"},
      {"42", "reply is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ServerReply reply = ParseServerReply(c.text);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_EQ(reply.failure, c.failure);
    EXPECT_FALSE(reply.info.Ip.has_value());
  }
  // A single space is a failure, not an EmptyBody: only a body of length zero counts as empty.
  for (const char* text : {"{", "not json", "{\"ip\":\"h\",}", " "}) {
    SCOPED_TRACE(text);
    ServerReply reply = ParseServerReply(text);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    // rfind with position 0 tests for a prefix. The rest of the text is the JSON parser's own
    // message, which is not pinned here.
    EXPECT_EQ(reply.failure.rfind("reply is not JSON: ", 0), 0u) << reply.failure;
  }
}

// An empty ip and a JSON null are ordinary answers while no server is up, so they must not log an
// error at every poll.
TEST(ParseServerReplyTest, OnlyTheEmptyBodyLogsJsonIsNullOrEmpty) {
  engine::LogCapture log;
  ParseServerReply(R"({"ip":"","port":"0","playerCount":"0","gameTimer":"0"})");
  ParseServerReply("null");
  EXPECT_EQ(log.Count("json is null or empty"), 0u);
  ParseServerReply("");
  // Counts every captured line, so it also proves that the two replies above logged nothing of any
  // kind. It is fatal because the next lines index the first entry.
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].level, engine::LogLevel::Error);
  EXPECT_EQ(log.Lines()[0].text, "json is null or empty");
}

// An address is usable with a ws or wss scheme and an explicit port other than 0; a path may
// follow. Anything else leaves ws empty without spoiling the offer.
TEST(ServerReplyTest, TheWsMemberIsReadWhenItIsAUsableAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("ws":"ws://10.0.0.5:7777")", "ws://10.0.0.5:7777"},
      {R"("ws":"wss://play.example.org:8443")", "wss://play.example.org:8443"},
      {R"("ws":"ws://[fd00::2]:7000/play")", "ws://[fd00::2]:7000/play"},
      {R"("ws":"http://10.0.0.5:80")", ""},
      {R"("ws":"ws://10.0.0.5")", ""},
      {R"("ws":"ws://10.0.0.5:0")", ""},
      {R"("ws":7777)", ""},
      {R"("other":1)", ""},
  };
  for (const auto& [member, ws] : cases) {
    SCOPED_TRACE(member);
    // The text before the member ends in a comma, so each case completes the object with one extra
    // member.
    const ServerReply reply = ParseServerReply(
        std::string(R"({"ip":"10.0.0.5","port":"7777","playerCount":"3","gameTimer":"125",)") + member + "}");
    EXPECT_EQ(reply.outcome, ServerReplyOutcome::Offered) << "the four members decide the offer alone";
    EXPECT_EQ(reply.ws, ws);
  }
  // The brackets belong to the address syntax, so the parsed host comes without them.
  const auto v6 = ParseWebSocketAddress("wss://[fd00::2]:7000");
  ASSERT_TRUE(v6);
  EXPECT_TRUE(v6->secure);
  EXPECT_EQ(v6->host, "fd00::2");
  EXPECT_EQ(v6->port, 7000);
}

// The clock is cut off, not rounded: 599.99 gives 599, where rounding would already report the 600
// of a finished match. 600 itself is still sent, and the registry refuses only what lies above it.
// A NaN is sent as 0, since it has no integer value.
TEST(HeartbeatUrlTest, CarriesPortPlayersAndTheTruncatedClock) {
  const std::string base = "https://registry.test";
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 0, 0.0f),
            "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=0&gameTimer=0");
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 3, 125.7f),
            "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=3&gameTimer=125");
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 10, 599.99f),
            "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=10&gameTimer=599");
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 0, 600.0f),
            "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=0&gameTimer=600");
  EXPECT_EQ(BuildSetServerUrl(base, "203.0.113.7", 9000, 1, 0.4f),
            "https://registry.test/api/util/set_server?ip=203.0.113.7&port=9000&playerCount=1&gameTimer=0");
  // botCount appears only when the sixth argument is given; the calls above leave it out, and
  // their address has just the four members.
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 6, 42.5f, 5),
            base + "/api/util/set_server?ip=&port=7777&playerCount=6&gameTimer=42&botCount=5");
  EXPECT_EQ(BuildSetServerUrl(base, "", 7777, 0, std::nanf("")),
            "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=0&gameTimer=0");
  EXPECT_EQ(BuildGetServerUrl(base), "https://registry.test/api/util/get_server");
  // A WebSocket door goes after the four members, which stay as they are.
  EXPECT_EQ(WebSocketHeartbeatMembers(0, false, ""), "");
  EXPECT_EQ(WebSocketHeartbeatMembers(7777, false, ""), "&wsPort=7777");
  EXPECT_EQ(WebSocketHeartbeatMembers(8443, true, "play.example.org"), "&wsPort=8443&wss=1&wsHost=play.example.org");
}

// The poll as the match manager runs it: one request, then the reply read by ParseServerReply.
class ScriptedRegistryTest : public ::testing::Test {
 protected:
  // The route is added before the server starts. The handler runs on a server thread after this
  // function has returned, so it holds copies of the status and body.
  void Script(int status, std::string body) {
    fake.server().Get("/api/util/get_server", [status, body](const httplib::Request& req, httplib::Response& res) {
      // A poll is a bare request: no query and no credentials, since matching needs no token.
      EXPECT_TRUE(req.params.empty());
      EXPECT_FALSE(req.has_header("Authorization"));
      res.status = status;
      res.set_content(body, "application/json");
    });
    ASSERT_TRUE(fake.Start());
  }

  // Short limits, so that the test with a registry that never answers ends after about half a
  // second.
  http::HttpClientOptions Options() {
    http::HttpClientOptions options;
    options.connectTimeout = 500ms;
    options.totalTimeout = 500ms;
    return options;
  }

  // Members are destroyed in reverse order, the gate before the server. A handler still waiting at
  // the gate must therefore be released here, while both exist.
  void TearDown() override { gate.Open(); }

  testing::LoopbackServer fake;
  testing::Gate gate;
};

// Follows a reply through the HTTP client into the parser. Each case has a server of its own, so
// the fixture's fake stays unstarted.
TEST_F(ScriptedRegistryTest, RepliesOfTheRegistryBecomeOutcomes) {
  struct Case {
    const char* name;
    std::string body;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"offer", R"({"ip":"127.0.0.1","port":"7777","playerCount":"1","gameTimer":"12"})", Outcome::Offered},
      {"empty ip", R"({"ip":"","port":"0","playerCount":"0","gameTimer":"0"})", Outcome::NoServer},
      {"number as JSON number", R"({"ip":"127.0.0.1","port":7777,"playerCount":"1","gameTimer":"12"})",
       Outcome::Failed},
      {"extra members in another order",
       R"({"gameTimer":"12","x":1,"playerCount":"1","port":"7777","ip":"127.0.0.1","y":[]})", Outcome::Offered},
      {"empty body", "", Outcome::EmptyBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LoopbackServer registry;
    // Capturing the case by reference is enough here, because the server is destroyed at the end
    // of the same loop round.
    registry.server().Get("/api/util/get_server", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(c.body, "application/json");
    });
    ASSERT_TRUE(registry.Start());
    http::CurlHttpClient client(Options());
    // StartGet returns before the reply is there, and the caller asks Done until it is. The result
    // is read only after that.
    auto request = client.StartGet(BuildGetServerUrl(registry.Url()));
    ASSERT_TRUE(testing::WaitFor([&] { return request->Done(); }));
    // The transfer succeeds in every case, even for a body that the parser then rejects. Transport
    // errors and unreadable replies are separate results.
    ASSERT_TRUE(request->Result().Ok()) << request->Result().error;
    EXPECT_EQ(ParseServerReply(request->Result().body).outcome, c.outcome);
  }
}

// The body is a perfectly good offer, so only the status can make this request fail.
TEST_F(ScriptedRegistryTest, HttpErrorStatusIsAFailedRequest) {
  Script(500, R"({"ip":"127.0.0.1","port":"7777","playerCount":"1","gameTimer":"12"})");
  http::CurlHttpClient client(Options());
  http::HttpResult result = client.Get(BuildGetServerUrl(fake.Url()));
  EXPECT_EQ(result.outcome, http::HttpOutcome::HttpError);
  EXPECT_EQ(result.error, "HTTP error 500");
}

// Nothing listens on the chosen port, so the connection is refused. That is a NetworkError,
// distinct from the Timeout of a registry that accepts but does not answer.
TEST_F(ScriptedRegistryTest, UnreachableRegistryIsAFailedRequest) {
  http::CurlHttpClient client(Options());
  auto request =
      client.StartGet(BuildGetServerUrl("http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort())));
  ASSERT_TRUE(testing::WaitFor([&] { return request->Done(); }));
  EXPECT_EQ(request->Result().outcome, http::HttpOutcome::NetworkError);
  EXPECT_FALSE(request->Result().error.empty());
}

// The gate stays shut until TearDown, so the reply cannot arrive and only the 500 ms limit can
// finish the request.
TEST_F(ScriptedRegistryTest, SlowRegistryIsATimeoutNotAHungPoll) {
  fake.server().Get("/api/util/get_server", [&](const httplib::Request&, httplib::Response& res) {
    gate.Wait();
    res.set_content(R"({"ip":"","port":"0","playerCount":"0","gameTimer":"0"})", "application/json");
  });
  ASSERT_TRUE(fake.Start());
  http::CurlHttpClient client(Options());
  auto request = client.StartGet(BuildGetServerUrl(fake.Url()));
  // Checked right after the start: the call must not have waited for the reply.
  EXPECT_FALSE(request->Done());
  ASSERT_TRUE(testing::WaitFor([&] { return request->Done(); }));
  EXPECT_EQ(request->Result().outcome, http::HttpOutcome::Timeout);
}

// The game's two requests against the real registry service.
class GameAgainstRegistryTest : public registry::RegistryFixture {};

TEST_F(GameAgainstRegistryTest, HeartbeatMakesTheServerTheOfferOfThePoll) {
  StartRegistry(Options());
  const std::string base = "http://127.0.0.1:" + std::to_string(service->Port());
  http::CurlHttpClient heartbeat;
  http::CurlHttpClient poll;

  ServerReply before = ParseServerReply(poll.Get(BuildGetServerUrl(base)).body);
  EXPECT_EQ(before.outcome, Outcome::NoServer);

  http::HttpResult registered = heartbeat.Get(BuildSetServerUrl(base, "", 7777, 0, 0.0f));
  ASSERT_TRUE(registered.Ok()) << registered.error;
  // The second heartbeat updates the same entry: 0 players become 4, and 42.9 s arrives as 42.
  registered = heartbeat.Get(BuildSetServerUrl(base, "", 7777, 4, 42.9f));
  ASSERT_TRUE(registered.Ok()) << registered.error;

  ServerReply offer = ParseServerReply(poll.Get(BuildGetServerUrl(base)).body);
  EXPECT_EQ(offer.outcome, Outcome::Offered);
  EXPECT_EQ(offer.info, ServerInfo("127.0.0.1", 7777, 4, 42));

  // Exactly the silence at which a server is dropped. Only the registry's clock moves; the HTTP
  // clients keep running on real time.
  clock.Advance(15s);
  EXPECT_EQ(ParseServerReply(poll.Get(BuildGetServerUrl(base)).body).outcome, Outcome::NoServer);
}

// The client object must survive a refused connection and work again once the registry is up,
// without being rebuilt.
TEST_F(GameAgainstRegistryTest, FailedHeartbeatIsFollowedByASuccessfulOneOnTheSameClient) {
  // The port is picked before the registry exists, so that the first heartbeat fails on the very
  // address where the service appears later.
  const int port = testing::UnusedLoopbackPort();
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  http::CurlHttpClient heartbeat;
  http::HttpResult down = heartbeat.Get(BuildSetServerUrl(base, "", 7777, 0, 0.0f));
  EXPECT_EQ(down.outcome, http::HttpOutcome::NetworkError);

  registry::RegistryOptions options = Options();
  // Replaces the fixture's port 0, which would let the system choose a different port from the one
  // already in base.
  options.port = port;
  StartRegistry(options);
  http::HttpResult up = heartbeat.Get(BuildSetServerUrl(base, "", 7777, 1, 5.0f));
  ASSERT_TRUE(up.Ok()) << up.error;
  EXPECT_EQ(up.body, "ok");
  // Read through the fixture's own client, which exists only since StartRegistry. Port 7777 is the
  // game server's reported port, not the one the registry listens on.
  EXPECT_EQ(ParseServerReply(Get("/api/util/get_server").second).info, ServerInfo("127.0.0.1", 7777, 1, 5));
}

}  // namespace
}  // namespace skiprock::game
