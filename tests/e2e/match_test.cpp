// A whole match between real processes: a dedicated server and three bot processes over ENet on
// 127.0.0.1, at a high speed factor. Everything is killed when the deadline passes.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/child_process.h"
#include "app/demo_status.h"
#include "process_fixture.h"

namespace skiprock::e2e {
namespace {

// Server and bots get the same factor. If it is reached, a match clock of 600 seconds takes about
// 10 seconds of real time, far inside the 420-second deadline.
constexpr const char* kSpeed = "60";
constexpr int kBots = 3;
// That is 3763 bricks, so the FIELD line checked at the end must carry 7526 hex digits.
constexpr int kBricks = 53 * 71;  // the built-in field

TEST(EndToEnd, AServerAndThreeBotProcessesPlayAWholeMatchAndEveryBotGetsItsOwnRank) {
  const std::filesystem::path dir = TestDirectory("match");
  // One point in time bounds every wait below, so time spent on an early step is taken from the
  // later ones.
  const auto deadline = Clock::now() + std::chrono::seconds(420);
  std::string error;
  std::optional<app::ChildProcess> server = app::ChildProcess::Start(
      {SKIPROCK_BINARY,
       {"server", "--bind", "127.0.0.1", "--port", "0", "--speed", kSpeed, "--matches", "1", "--status-every", "0.5"},
       (dir / "server.log").string()},
      &error);
  ASSERT_TRUE(server) << error;
  const int port = WaitForReadyPort(*server, "server", deadline);
  ASSERT_NE(port, 0) << "the server did not start:\n" << ReadFile(dir / "server.log");

  std::vector<std::string> serverLines;
  bool serverUp = false;
  // The wait also ends when the server exits, and PumpUntil returns true then as well; the check
  // of serverUp that follows tells the two cases apart.
  ASSERT_TRUE(PumpUntil(
      {&*server}, [&](size_t, const std::string& line) { serverUp = serverUp || line.rfind("STATUS ", 0) == 0; },
      [&] { return serverUp || !server->Running(); }, deadline));
  ASSERT_TRUE(serverUp) << "the server did not start:\n" << ReadFile(dir / "server.log");

  std::vector<app::ChildProcess> bots;
  for (int i = 0; i < kBots; ++i) {
    auto bot = app::ChildProcess::Start({SKIPROCK_BINARY,
                                         {"bot", "--connect", "127.0.0.1:" + std::to_string(port), "--count", "1",
                                          "--speed", kSpeed, "--seed", std::to_string(100 + i)},
                                         (dir / ("bot-" + std::to_string(i) + ".log")).string()},
                                        &error);
    ASSERT_TRUE(bot) << error;
    bots.push_back(std::move(*bot));
  }

  // The pointers are taken only after the vector has its last bot, because a push_back that
  // reallocates would leave them dangling. The order fixes the child index: 0 is the server and
  // bot i is i + 1.
  std::vector<app::ChildProcess*> all{&*server};
  for (app::ChildProcess& bot : bots) all.push_back(&bot);
  std::vector<std::optional<app::BotResult>> results(kBots);
  std::optional<app::ServerStatus> last;
  std::string field;
  bool matchEnd = false;
  const bool finished = PumpUntil(
      all,
      [&](size_t child, const std::string& line) {
        // Until MATCH_END each new status replaces the one before, and then `last` is frozen. A
        // status printed once the bots have left would otherwise overwrite the player count that
        // is checked below.
        if (child == 0) {
          // The status printed with the final field, before the players leave.
          if (auto status = app::ParseStatusLine(line); status && !matchEnd) last = status;
          if (line.rfind("FIELD ", 0) == 0) field = line.substr(6);
          matchEnd = matchEnd || line == "MATCH_END";
        } else if (auto result = app::ParseResultLine(line)) {
          // Child 1 is bot 0, hence the shift by one.
          results[child - 1] = result;
        }
      },
      [&] {
        // The test waits for each process to end by itself: the server was told to play one match,
        // and the exit codes below are to be their own.
        for (app::ChildProcess* c : all) {
          if (c->Running()) return false;
        }
        return true;
      },
      deadline);
  for (app::ChildProcess* c : all) c->Stop(1.0);  // the deadline passed: nothing is left running
  ASSERT_TRUE(finished) << "the match did not end in time; last status clock " << (last ? last->clock : -1.0f) << "\n"
                        << ReadFile(dir / "server.log").substr(0, 4000);

  EXPECT_EQ(server->TryWait(), 0);
  EXPECT_TRUE(matchEnd);
  ASSERT_TRUE(last);
  // An exact comparison works here because 600 has an exact float form; it demands that the last
  // status shows the full match clock.
  EXPECT_EQ(last->clock, 600.0f);
  EXPECT_EQ(last->players, kBots);
  EXPECT_EQ(field.size(), static_cast<size_t>(kBricks) * 2) << "one hex byte per brick";

  std::set<int> ranks;
  for (int i = 0; i < kBots; ++i) {
    EXPECT_EQ(bots[static_cast<size_t>(i)].TryWait(), 0) << "bot " << i;
    // This has to be an ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(results[static_cast<size_t>(i)]) << "bot " << i << " printed no result";
    const app::BotResult& r = *results[static_cast<size_t>(i)];
    EXPECT_GE(r.rank, 1);
    EXPECT_LE(r.rank, kBots);
    ranks.insert(r.rank);
    // The bot's own log carries its end-of-match text.
    const std::string log = ReadFile(dir / ("bot-" + std::to_string(i) + ".log"));
    // The name is bot-0 in every log, whatever i is: each process was started with a count of 1
    // and numbers its own bots from 0.
    EXPECT_NE(log.find("[bot-0] 恭喜获得第" + std::to_string(r.rank) + "名！\n"), std::string::npos)
        << log.substr(0, 2000);
  }
  // A set drops duplicates, so ranks 1, 2 and 2 would leave {1, 2} and fail, although each of them
  // passes the range checks.
  EXPECT_EQ(ranks, (std::set<int>{1, 2, 3})) << "every bot has a rank of its own";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace skiprock::e2e
