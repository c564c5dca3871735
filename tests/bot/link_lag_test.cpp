// How far a client's picture of the match trails the server's over a bad in-memory link: bots play
// while the server's clock and each client's mirrored clock are compared every frame (game time,
// deterministic); when the play stops, every client holds the server's field.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bot_match.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "match_harness.h"

namespace skiprock::bot {
namespace {

using game::testing::MatchHarness;
using game::testing::Peer;
using namespace bot::testing;

struct Trail {
  float worst = 0.0f;
  bool sameField = false;
};

Trail PlayOver(const net::LinkConditions& conditions, float seconds) {
  MatchHarness match(11);
  match.network().SetConditions(conditions);
  Peer& server = match.StartServer();
  std::vector<Peer*> bots;
  for (int i = 0; i < 3; ++i) {
    Peer& p = match.AddClient("bot-" + std::to_string(i));
    SeatBot(p, 77 + static_cast<uint64_t>(i));
    bots.push_back(&p);
  }
  EXPECT_TRUE(match.StepUntil(
      [&] {
        return std::all_of(bots.begin(), bots.end(),
                           [](Peer* b) { return b->gm().BattleMap != nullptr && b->gm().OwnerPlayer; });
      },
      30.0f));
  Trail trail;
  const int frames = static_cast<int>(seconds / MatchHarness::kFrame);
  for (int f = 0; f < frames; ++f) {
    match.Step();
    const float now = server.gm().BattleMap->GameTimer.Value();
    for (Peer* b : bots) trail.worst = std::max(trail.worst, now - b->gm().BattleMap->GameTimer.Value());
  }
  // Stop the play: no more input; once the launches on their way have landed, the server ends
  // every ball; then the link catches up.
  for (Peer* b : bots) b->In([&] { b->scene.uiPlayer->SetActive(false); });
  match.StepSeconds(2.0f);
  StopPlay(server, bots);
  match.StepSeconds(5.0f);
  trail.sameField = std::all_of(bots.begin(), bots.end(), [&](Peer* b) {
    return b->gm().BattleMap->_bricksStatus.Values() == server.gm().BattleMap->_bricksStatus.Values();
  });
  return trail;
}

// A loss on a reliable ordered stream holds up what follows it for a retransmission interval (twice
// the latency and jitter here) unless a copy of the lost message comes with a later datagram: the
// trail stays near the link's own delay.
TEST(LinkLag, AClientsTrailStaysNearTheLinksDelayOverABadLinkAndTheFieldsAgreeAtTheEnd) {
  const Trail mild = PlayOver({.latency = 0.12f, .jitter = 0.04f, .loss = 0.05f}, 45.0f);
  RecordProperty("worst_trail_ms_5pct_120ms", static_cast<int>(mild.worst * 1000));
  EXPECT_LE(mild.worst, 0.6f) << "5 % loss, 120 ± 40 ms";
  EXPECT_TRUE(mild.sameField);

  const Trail bad = PlayOver({.latency = 0.1f, .jitter = 0.2f, .loss = 0.1f}, 45.0f);
  RecordProperty("worst_trail_ms_10pct_100ms", static_cast<int>(bad.worst * 1000));
  EXPECT_LE(bad.worst, 2.0f) << "10 % loss, 100 ± 200 ms";
  EXPECT_TRUE(bad.sameField);
}

}  // namespace
}  // namespace skiprock::bot
