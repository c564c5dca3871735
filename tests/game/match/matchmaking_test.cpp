// The server poll and the registration heartbeat of the match manager, against a scripted registry.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/rules/config.h"
#include "match_harness.h"
#include "platform/http/http_client.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Records every GET and completes it only when the test says so: a registry that answers late.
class ScriptedRegistry : public http::HttpClient {
 public:
  // The game and the pending queue share the request, so a later Reply reaches the object the game
  // is watching.
  std::shared_ptr<http::HttpRequest> StartGet(const std::string& url) override {
    urls.push_back(url);
    auto request = std::make_shared<http::HttpRequest>();
    pending.push_back(request);
    return request;
  }
  http::HttpResult Get(const std::string& url) override {
    urls.push_back(url);
    // Records a failure without stopping the test; the empty result lets the caller carry on.
    ADD_FAILURE() << "the game must never block on the registry";
    return {};
  }
  // Completes the oldest pending request.
  void Reply(http::HttpOutcome outcome, std::string body, int status = 200) {
    // On an empty queue this leaves Reply but not the calling test, which goes on with a recorded
    // failure.
    ASSERT_FALSE(pending.empty());
    auto request = pending.front();
    // Taken off the queue before it completes, so pending then holds just the requests still
    // unanswered.
    pending.pop_front();
    http::HttpResult result;
    result.outcome = outcome;
    result.status = status;
    result.body = std::move(body);
    if (outcome != http::HttpOutcome::Success) result.error = "scripted failure";
    request->Complete(std::move(result));
  }
  // Grows with each request and is not trimmed by replies, so its size tells how many requests
  // were made.
  std::vector<std::string> urls;
  std::deque<std::shared_ptr<http::HttpRequest>> pending;
};

// The numbers are sent as strings, the members are out of order, and an extra one holds an array:
// none of this may stop the reader.
const char* kOffer = R"({"gameTimer":"12","extra":[1,2],"playerCount":"3","port":"7777","ip":"127.0.0.1"})";

class ServerPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    server = &match.StartServer();
    client = &match.AddPeer("client");
    // The registry must be set before StartMatching, which sends its first request at once.
    client->gm().httpClient = registry;
    client->In([&] { client->gm().StartMatching(); });
  }
  MatchHarness match;
  Peer* server = nullptr;
  Peer* client = nullptr;
  std::shared_ptr<ScriptedRegistry> registry = std::make_shared<ScriptedRegistry>();
};

TEST_F(ServerPoll, AnOfferInAnyMemberOrderConnectsTheClient) {
  EXPECT_EQ(client->gm().GameStatus, GameStatus::Matching);
  ASSERT_EQ(registry->urls.size(), 1u);
  EXPECT_EQ(registry->urls[0], Config::Get().ServerUrl);
  match.Step(5);  // waiting never blocks a frame
  registry->Reply(http::HttpOutcome::Success, kOffer);
  ASSERT_TRUE(match.StepUntil([&] { return client->gm().GameStatus == GameStatus::Playing; }));
  EXPECT_EQ(client->net->settings().connectPort, 7777);
  EXPECT_EQ(registry->urls.size(), 1u) << "no further poll";
}

TEST_F(ServerPoll, NoServerOrAnEmptyBodyPollsAgainAfterFiveSeconds) {
  engine::LogCapture log;
  // An empty ip means that no server is free, which is a normal answer and leads to another poll.
  registry->Reply(http::HttpOutcome::Success, R"({"ip":"","port":"0","playerCount":"0","gameTimer":"0"})");
  // Brackets the five-second wait: at 4.8 seconds there is still one request, at 5.2 the second is
  // out.
  match.StepSeconds(4.8f);
  EXPECT_EQ(registry->urls.size(), 1u);
  match.StepSeconds(0.4f);
  ASSERT_EQ(registry->urls.size(), 2u);
  // An empty body is logged as an error but, unlike the replies in the next test, does not end the
  // poll.
  registry->Reply(http::HttpOutcome::Success, "");
  match.StepSeconds(5.2f);
  EXPECT_EQ(registry->urls.size(), 3u);
  EXPECT_EQ(log.Count(engine::LogLevel::Error, "json is null or empty", "client"), 1u);
  EXPECT_EQ(client->gm().GameStatus, GameStatus::Matching);
}

TEST_F(ServerPoll, AFailedOrUnreadableReplyEndsThePoll) {
  struct Case {
    http::HttpOutcome outcome;
    const char* body;
  };
  // Besides the failed outcomes, three successful replies are unreadable: a port given as a number
  // instead of a string, a missing port, and an array where an object is expected.
  for (const Case& c :
       {Case{http::HttpOutcome::HttpError, "oops"}, Case{http::HttpOutcome::NetworkError, ""},
        Case{http::HttpOutcome::Timeout, ""},
        Case{http::HttpOutcome::Success, R"({"ip":"127.0.0.1","port":7777,"playerCount":"1","gameTimer":"1"})"},
        Case{http::HttpOutcome::Success, R"({"ip":"127.0.0.1","playerCount":"1","gameTimer":"1"})"},
        Case{http::HttpOutcome::Success, "[1,2,3]"}}) {
    const size_t before = registry->urls.size();
    registry->Reply(c.outcome, c.body);
    // Longer than the five-second wait, so a retry would have shown up.
    match.StepSeconds(6.0f);
    EXPECT_EQ(registry->urls.size(), before) << "no retry after: " << c.body;
    EXPECT_FALSE(client->gm().IsPolling());
    EXPECT_EQ(client->gm().GameStatus, GameStatus::Matching) << "stays matching until the user backs out";
    // Sends the request that the next case answers; without it the queue would be empty.
    client->In([&] { client->gm().StartMatching(); });
  }
}

TEST_F(ServerPoll, BackingOutCancelsTheRunningPoll) {
  client->In([&] { client->gm().Reset(); });
  // The offer is good, but it arrives after the reset, when the cancelled poll must not act on it.
  registry->Reply(http::HttpOutcome::Success, kOffer);
  match.StepSeconds(2.0f);
  EXPECT_FALSE(client->net->IsListening()) << "a player who left matching is never pulled into a match";
  EXPECT_EQ(client->gm().GameStatus, GameStatus::None);
}

TEST(Heartbeat, ReportsItsRealPortPlayersAndTruncatedClockEveryFiveSeconds) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.AddPeer("server");
  auto registry = std::make_shared<ScriptedRegistry>();
  server.gm().httpClient = registry;
  server.gm().settings.registryBaseUrl = "https://registry.test";
  server.In([&] {
    server.gm().StartServer();
    server.gm().StartHeartbeat();
  });
  // The first report goes out at once, without waiting five seconds.
  ASSERT_EQ(registry->urls.size(), 1u);
  EXPECT_EQ(registry->urls[0], "https://registry.test/api/util/set_server?ip=&port=7777&playerCount=0&gameTimer=0");

  registry->Reply(http::HttpOutcome::NetworkError, "");
  match.StepSeconds(5.1f);
  ASSERT_EQ(registry->urls.size(), 2u) << "a failed heartbeat is tried again";
  registry->Reply(http::HttpOutcome::Success, "ok");
  match.Step(1);
  // The log line joins the registry's reply body with the figures that were reported.
  EXPECT_EQ(log.Count("ok,playerCount=0,gameTimer=0", "server"), 1u);

  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return a.gm().OwnerPlayer != nullptr; }));
  auto nextRequest = [&] {
    const size_t seen = registry->urls.size();
    // Six seconds cover one five-second interval. The reply follows at once because the next
    // report waits for it.
    EXPECT_TRUE(match.StepUntil([&] { return registry->urls.size() > seen; }, 6.0f));
    registry->Reply(http::HttpOutcome::Success, "ok");
    return registry->urls.back();
  };
  // Brings the test to just after a report, so that the clock set next is read about five seconds
  // later: 594.5 becomes about 599.5, sent as 599. Rounding would give 600.
  nextRequest();
  server.gm().DebugSetGameTimer(594.5f);
  const std::string late = nextRequest();
  EXPECT_NE(late.find("&playerCount=1&"), std::string::npos) << late;
  EXPECT_TRUE(late.ends_with("&gameTimer=599")) << late;
  // Another five seconds would make about 604, but the clock stands still at 600 once the match is
  // over.
  EXPECT_TRUE(nextRequest().ends_with("&gameTimer=600")) << "after the match end";
  EXPECT_TRUE(registry->pending.empty()) << "one request at a time";
}

}  // namespace
}  // namespace skiprock::game
