// Players across peers: spawning and registration, the base on the grid, moves, energy.
#include <gtest/gtest.h>

#include <cmath>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/player/player.h"
#include "game/rules/config.h"
#include "game/rules/layer.h"
#include "game/scene/templates.h"
#include "match_harness.h"
#include "platform/netcode/network_object.h"

namespace skiprock::game {
namespace {

using testing::MatchHarness;
using testing::Peer;

// Follows players across a server, a host and clients: how peers register them, where their bases
// stand, which moves are accepted, and how energy and the camera behave. Peers hold separate
// copies of one player, and PlayerOf fetches a peer's copy by index, giving null while that index
// is not registered there. A change made on one peer reaches another through stepping, hence the
// steps between acting and checking. Moves are tested both through MoveBaseDir, which checks on
// the client, and by sending the server RPC directly.
Player* PlayerOf(Peer& peer, int index) {
  return peer.In([&] { return peer.gm().ClientIdDic().contains(index) ? peer.gm().GetPlayerFromId(index) : nullptr; });
}

// Both conditions are needed: a player can exist before the map has placed its base, and play
// starts after that.
bool Ready(Peer& p) { return p.gm().OwnerPlayer != nullptr && p.gm().GameStatus == GameStatus::Playing; }

TEST(PlayerSpawn, EveryPeerRegistersPlacesAndColoursEveryPlayer) {
  engine::LogCapture log;
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Ready(a); }));
  // b joins only once a is ready, which fixes the indices checked below: 0 for a and 1 for b.
  Peer& b = match.AddClient("b");
  ASSERT_TRUE(match.StepUntil([&] { return Ready(b) && a.gm().GetPlayerCount() == 2; }));
  match.Step(5);

  for (Peer* peer : {&server, &a, &b}) {
    ASSERT_EQ(peer->gm().GetPlayerCount(), 2) << peer->world->name();
    for (int index : {0, 1}) {
      Player* p = PlayerOf(*peer, index);
      ASSERT_NE(p, nullptr) << peer->world->name() << " index " << index;
      EXPECT_EQ(p->gameObject().layer(), Layer::Get().pLayers[index]);
      // Only x and y are compared, leaving the depth of the copy open.
      EXPECT_EQ(p->gameObject().position().xy(), Config::Get().PlayerStartPos[index].xy());
    }
  }
  EXPECT_EQ(a.gm().OwnerPlayer->PlayerId(), 0);
  EXPECT_EQ(b.gm().OwnerPlayer->PlayerId(), 1);
  EXPECT_TRUE(a.gm().OwnerPlayer->energyRoot->activeSelf()) << "the owner shows its energy";
  EXPECT_FALSE(PlayerOf(a, 1)->energyRoot->activeSelf()) << "other copies keep the template's";
  // Capture is a share of the field; times the brick count it gives the number of bricks, here 3 x
  // 3 = 9.
  EXPECT_EQ(
      server.In([&] { return server.gm().BattleMap->GetPlayerMapCapture(1); }) * server.gm().BattleMap->BrickCount(),
      9.0f)
      << "a 3 x 3 base block";
  EXPECT_EQ(a.ui.currentView, "battle_view");
  // b logs a line for each of the two players spawned on it, its own and a's.
  EXPECT_GE(log.Count("--------------- OwnerClientId: ", "b"), 2u);
}

TEST(PlayerSpawn, AClientRegistersAPlayerOnlyWithItsPublishedIndex) {
  MatchHarness match;
  Peer& server = match.StartServer();
  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Ready(a); }));
  // A player spawned by the server for itself: the server gives it the next slot and publishes it;
  // the client learns the index from the replicated value.
  server.In([&] {
    // Spawned with no client named as owner, so it belongs to the server, and a must not take it
    // for its local player.
    engine::GameObject* go = server.world->Instantiate(Templates().player);
    go->GetComponent<net::NetworkObject>()->Spawn();
  });
  ASSERT_TRUE(match.StepUntil([&] { return a.gm().GetPlayerCount() == 2; }));
  Player* other = PlayerOf(a, 1);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->OwnerClientId(), net::kServerClientId);
  EXPECT_EQ(other->gameObject().layer(), Layer::Get().pLayers[1]);
  EXPECT_EQ(a.gm().OwnerPlayer->PlayerId(), 0) << "the local player is untouched";
}

TEST(PlayerSpawn, AHostsPlayerSpawnsBeforeTheMapAndIsPlacedByIt) {
  MatchHarness match;
  Peer& host = match.StartHost();
  // Checked with no step of the test's own, so player, map and base must be in place when
  // StartHost returns.
  ASSERT_NE(host.gm().OwnerPlayer, nullptr);
  EXPECT_EQ(host.gm().GameStatus, GameStatus::Playing) << "the map's spawn placed the waiting base and started";
  EXPECT_FALSE(host.gm().OwnerPlayer->waitToSetBaseBrick);
  EXPECT_EQ(host.ui.currentView, "battle_view");
  EXPECT_EQ(host.gm().OwnerPlayer->OwnerClientId(), 0u);
  EXPECT_NEAR(host.gm().BattleMap->GetPlayerMapCapture(0) * host.gm().BattleMap->BrickCount(), 9.0f, 0.01f);

  Peer& a = match.AddClient("a");
  ASSERT_TRUE(match.StepUntil([&] { return Ready(a); }));
  EXPECT_EQ(a.gm().OwnerPlayer->PlayerId(), 1);
  // The host's own base can be hit like any other.
  const engine::Vec3 hostBase = host.gm().OwnerPlayer->gameObject().position();
  // Index 1 is a's. Handing it the brick under the base counts as a hit without any ball, and the
  // energy is gone within the same call.
  host.In([&] { host.gm().BattleMap->GetBrickFromPos(hostBase)->ChangePlayerId(1, false); });
  EXPECT_EQ(host.gm().OwnerPlayer->energy.Value(), 0) << "hit";
}

class PlayerMoves : public ::testing::Test {
 protected:
  void SetUp() override {
    server = &match.StartServer();
    a = &match.AddClient("a");
    b = &match.AddClient("b");
    // b must know both players, since the glide tests follow b's copy of a's player.
    ASSERT_TRUE(match.StepUntil([&] { return Ready(*a) && Ready(*b) && b->gm().GetPlayerCount() == 2; }));
    me = a->gm().OwnerPlayer;
  }
  MatchHarness match;
  Peer* server = nullptr;
  Peer* a = nullptr;
  Peer* b = nullptr;
  Player* me = nullptr;
};

TEST_F(PlayerMoves, MovesStayOnOwnBricksWithinTheField) {
  const engine::Vec3 start = me->gameObject().position();
  // Small enough to stay on the 3 x 3 block the player owns from the start.
  a->In([&] { me->MoveBaseDir({0.3f, 0, 0}); });
  EXPECT_EQ(me->gameObject().position(), start + engine::Vec3(0.3f, 0, 0)) << "own base block";
  // Would end 0.3 + 1.5 = 1.8 to the right of the start, outside the base block. The position is
  // checked before any step, so the client itself refuses.
  a->In([&] { me->MoveBaseDir({1.5f, 0, 0}); });
  EXPECT_EQ(me->gameObject().position(), start + engine::Vec3(0.3f, 0, 0)) << "a neutral cell is refused";
  // Lets the accepted move arrive, so that the server's position can serve as the reference for
  // the refused one below.
  match.Step(3);
  Player* onServer = PlayerOf(*server, me->PlayerId());
  const engine::Vec3 accepted = onServer->BasePos.Value();
  EXPECT_EQ(accepted, start + engine::Vec3(0.3f, 0, 0));
  a->In([&] { me->MoveBaseDir({0, 5.0f, 0}); });
  match.Step(3);
  EXPECT_EQ(onServer->BasePos.Value(), accepted) << "a refused move sends nothing";
  // Past the field's edge there is no brick to refuse the move, but the base would leave the play.
  a->In([&] { me->MoveBaseDir({-10.0f, 0, 0}); });
  EXPECT_EQ(me->gameObject().position(), start + engine::Vec3(0.3f, 0, 0)) << "off the field is refused";
}

// A client that skips its own checks and sends whatever position it likes.
TEST_F(PlayerMoves, TheServerRefusesMovesAnHonestClientCouldNotMake) {
  engine::LogCapture log;
  Player* onServer = PlayerOf(*server, me->PlayerId());
  const engine::Vec3 base = onServer->BasePos.Value();
  const int other = b->gm().OwnerPlayer->PlayerId();
  // Give the player a wide territory around its base, and the other player the brick next to it.
  server->In([&] {
    // The explosion has to come first, because it covers the neighbouring brick too and would take
    // it back from the other player.
    server->gm().BattleMap->OnExplosion(base, 6.0f, me->PlayerId());
    server->gm().BattleMap->GetBrickFromPos(base + engine::Vec3(2, 0, 0))->ChangePlayerId(other, false);
  });
  match.StepSeconds(1.0f);

  // Finite but far beyond the range of int, so turning it into a grid index before checking the
  // range would be undefined behaviour.
  constexpr float kHuge = 1e30f;
  struct Case {
    const char* what;
    engine::Vec3 to;
  };
  // Each case should fail for its own reason. The last one, 5.5 up, lies inside the radius-6
  // territory, so distance alone can refuse it; the brick 2 to the right is within reach but
  // belongs to the other player. For the NaN, ordered comparisons are false whichever way they are
  // written.
  for (const Case& c : {
           Case{"far beyond every wall", {kHuge, -kHuge, 0}},
           Case{"off the field", {500, 500, 0}},
           Case{"one step past the field's edge, into the wall", base + engine::Vec3(-1.5f, 0, 0)},
           Case{"not a number", {std::nanf(""), 0, 0}},
           Case{"onto the other player's base", b->gm().OwnerPlayer->BasePos.Value()},
           Case{"onto the other player's brick next door", base + engine::Vec3(2, 0, 0)},
           Case{"own territory, but too far in one move", base + engine::Vec3(0, 5.5f, 0)},
       }) {
    // Sent as a bare request, so the client-side refusal in MoveBaseDir plays no part and the
    // server has to decide.
    a->In([&] { me->SubmitMoveBaseRequestServerRpc(c.to); });
    match.Step(3);
    EXPECT_EQ(onServer->BasePos.Value(), base) << c.what;
    match.StepSeconds(0.6f);  // the allowance refills between cases
  }
  EXPECT_GE(log.Count(engine::LogLevel::Warning, "refused", "server"), 1u);

  // The refused client is put back where the server has its base.
  a->In([&] { me->gameObject().SetPosition({100, 100, 0}); });
  // The client already shows itself at this place, so being back at base afterwards must come from
  // the server's answer.
  a->In([&] { me->SubmitMoveBaseRequestServerRpc({100, 100, 0}); });
  match.Step(3);
  EXPECT_EQ(me->gameObject().position(), base);

  // Honest moves: a burst of small steps bunched by jitter, then a walk at the stick's top speed.
  a->In([&] {
    // Targets are absolute, from 0.1 up to 20 x 0.1 = 2.0 above the base, and all of them lie in
    // the player's own territory.
    for (int i = 1; i <= 20; ++i) me->SubmitMoveBaseRequestServerRpc(base + engine::Vec3(0, 0.1f * i, 0));
  });
  match.Step(3);
  EXPECT_NEAR(onServer->BasePos.Value().y, base.y + 2.0f, 1e-4f) << "twenty steps in one frame";
  // The walk starts 2 above the old base, so it passes over the brick given to the other player at
  // that base's height. Its end, 5 right and 2 up, is about 5.39 from the centre and still inside
  // the radius of 6.
  const engine::Vec3 from = onServer->BasePos.Value();
  for (int frame = 1; frame <= 60; ++frame) {
    // Each frame advances 5/60, about 0.083 units, so sixty frames add up to 5.
    a->In([&] { me->SubmitMoveBaseRequestServerRpc(from + engine::Vec3(5.0f * frame / 60.0f, 0, 0)); });
    match.Step(1);
  }
  match.Step(3);
  EXPECT_NEAR(onServer->BasePos.Value().x, from.x + 5.0f, 1e-3f) << "a second at 5 units per second";
}

TEST_F(PlayerMoves, AClientsMoveReachesTheServerAndOtherCopiesGlide) {
  const engine::Vec3 start = me->gameObject().position();
  a->In([&] { me->MoveBaseDir({0.6f, 0.4f, 0}); });
  match.Step(2);
  const engine::Vec3 target = start + engine::Vec3(0.6f, 0.4f, 0);
  Player* onServer = PlayerOf(*server, me->PlayerId());
  EXPECT_EQ(onServer->BasePos.Value(), target);
  Player* onB = PlayerOf(*b, me->PlayerId());
  // A single further step: b's copy must still be on its way here, which tells a glide from a
  // jump.
  match.Step(1);
  const float d1 = (onB->gameObject().position() - target).Magnitude();
  EXPECT_GT(d1, 0.0f);
  match.Step(30);
  const engine::Vec3 settled = onB->gameObject().position();
  // The threshold is on the squared distance, so the copy may rest up to about 0.22 units from the
  // target. The extra 1e-6 allows for rounding.
  EXPECT_LE((settled - target).SqrMagnitude(), 0.05f + 1e-6f) << "glides to within the threshold, then stops";
  // Five more steps without movement show that the copy has stopped and is not just creeping
  // closer.
  match.Step(5);
  EXPECT_EQ(onB->gameObject().position(), settled);
}

TEST_F(PlayerMoves, AForcedMoveSnapsTheOwnerAndTheOthersGlide) {
  Player* onServer = PlayerOf(*server, me->PlayerId());
  const engine::Vec3 to = me->gameObject().position() + engine::Vec3(0.0f, 1.0f, 0.0f);
  // Called on the server's copy, so the owner did not make this move itself and has to be told to
  // take the position exactly.
  server->In([&] { onServer->MoveBase(to); });
  match.Step(2);
  EXPECT_EQ(me->gameObject().position(), to);
  Player* onB = PlayerOf(*b, me->PlayerId());
  EXPECT_NE(onB->gameObject().position(), to);
}

TEST_F(PlayerMoves, EnergyRecoversTenASecondUpToTheCapAndLightsItsPips) {
  Player* onServer = PlayerOf(*server, me->PlayerId());
  // One recovery of 10 would give 105, so the expected 100 shows the cap at work.
  server->In([&] { onServer->energy.SetValue(95); });
  match.StepSeconds(1.1f);
  EXPECT_EQ(onServer->energy.Value(), 100);
  match.StepSeconds(2.1f);
  EXPECT_EQ(onServer->energy.Value(), 100);
  match.Step(2);
  EXPECT_EQ(me->energy.Value(), 100);

  struct Case {
    int energy;
    int lit;
  };
  // A pip lights for each full 20 energy: 39 gives 1, 40 gives 2 and 100 gives 5. The values 39
  // and 19 sit one below a boundary to catch rounding up.
  for (const Case& c : {Case{39, 1}, Case{40, 2}, Case{100, 5}, Case{0, 0}, Case{19, 0}}) {
    server->In([&] { onServer->energy.SetValue(c.energy); });
    // Two steps per case keep the whole loop short against the one-second recovery, which would
    // otherwise change the values under test.
    match.Step(2);
    // Called directly so that the pips match the value just received, whenever the player would
    // next refresh them.
    a->In([&] { me->UpdateEnergy(); });
    int lit = 0;
    for (engine::GameObject* pip : me->_energyBalls) lit += pip->activeSelf();
    EXPECT_EQ(lit, c.lit) << "energy " << c.energy;
  }
}

TEST_F(PlayerMoves, TheCameraFollowsTheLocalBase) {
  // Gives the camera time to reach the base; x and y get a small tolerance, while the depth must
  // stay at exactly -5.
  match.Step(30);
  const engine::Vec3 cam = a->world->mainCamera()->position();
  EXPECT_NEAR(cam.x, me->gameObject().position().x, 0.01f);
  EXPECT_NEAR(cam.y, me->gameObject().position().y, 0.01f);
  EXPECT_EQ(cam.z, -5.0f);
}

}  // namespace
}  // namespace skiprock::game
