// A server filling its match with bots of its own: people join over one in-memory network (the
// server's ordinary door), the bots over theirs, and everything is stepped in lockstep.
#include "app/fill_bots.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/bot_client.h"
#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::app {
namespace {

// Simulated time per step; the tests never wait for the real clock.
constexpr float kFrame = 1.0f / 60.0f;
constexpr uint16_t kPort = 7777;

// Holds a server with its filler bots and any number of people in one process, and moves them all
// on by hand through Step. Each participant has its own world, so code that touches one first
// makes it current with a World::Scope.
class FillRig {
 public:
  explicit FillRig(int target, float resumeGrace = 30) : fill_(target, layout_, 5) {
    engine::World::Scope scope(server_);
    server_.SetSingleton<game::Screens>(&serverUi_);
    net_ = &net::NetworkManager::Of(server_);
    auto doors = std::make_unique<net::CompositeTransport>();
    doors->AddDoor(people_.CreateTransport());
    // Taken before the pointer is moved away. The move hands over ownership but leaves the object
    // where it is, so Attach can still use the reference.
    net::CompositeTransport& transport = *doors;
    net_->SetTransport(std::move(doors));
    net_->settings().port = kPort;
    net_->settings().resumeGraceSeconds = resumeGrace;  // a real server holds a dropped person's seat
    scene_ = game::BuildGameScene(server_, layout_);
    // Attached before the server starts, once the scene has supplied the game manager it needs.
    fill_.Attach(transport, *net_, gm());
    gm().StartServer();
  }
  // People go first, while the server and the network they use still exist. One who has already
  // shut down, as in the last test, is skipped.
  ~FillRig() {
    for (auto& person : persons_) {
      engine::World::Scope scope(*person->world);
      if (person->net->IsListening()) person->net->Shutdown();
    }
    engine::World::Scope scope(server_);
    net_->Shutdown();
    server_.ClearSingleton<game::Screens>(&serverUi_);
  }

  // Seeds follow the order of joining, 100 for the first person and 101 for the second. The
  // returned reference stays valid when more join, because the vector holds pointers and not the
  // clients themselves.
  BotClient& AddPerson() {
    BotClientOptions options;
    options.worldName = "person";
    options.seed = 100 + persons_.size();
    persons_.push_back(MakeBotClient(static_cast<int>(persons_.size()), options, people_.CreateTransport(), layout_));
    BotClient& person = *persons_.back();
    engine::World::Scope scope(*person.world);
    person.manager().StartClient(game::ServerInfo("127.0.0.1", kPort, 0, 0));
    return person;
  }

  void Step() {
    server_.Step(kFrame);
    fill_.Step(kFrame);
    for (auto& person : persons_) {
      if (person->Done()) continue;
      person->world->Step(kFrame);
      ObserveBot(*person);
    }
  }
  // Tests the condition before every step and once more after the last. The default 20 seconds are
  // about 1200 steps; a condition that is always false simply lets that much time pass.
  bool StepUntil(const std::function<bool()>& done, float seconds = 20.0f) {
    for (int frame = 0; frame < static_cast<int>(seconds / kFrame); ++frame) {
      if (done()) return true;
      Step();
    }
    return done();
  }

  game::GameManager& gm() { return *scene_.gameManager; }
  FillBots& fill() { return fill_; }
  int Players() { return gm().GetPlayerCount(); }
  int Bots() { return gm().GetBotCount(); }
  /// Players flagged as bots in a person's own copy of the match.
  int BotsSeenBy(BotClient& person) {
    engine::World::Scope scope(*person.world);
    int bots = 0;
    // Adds the truth value, so each bot counts 1 while people and null entries count 0.
    for (const auto& [id, player] : person.manager().PlayersDic()) bots += player != nullptr && player->IsBot();
    return bots;
  }

 private:
  // Declared before fill_, whose initialiser takes it. Members are destroyed in reverse, so the
  // people at the end go before the network and layout they were made with.
  game::MapLayout layout_ = game::DefaultMap();
  net::MemoryNetwork people_{3};
  FillBots fill_;
  game::HeadlessUI serverUi_;
  engine::World server_{"server", 1};
  net::NetworkManager* net_ = nullptr;
  game::GameScene scene_;
  std::vector<std::unique_ptr<BotClient>> persons_;
};

// After two simulated seconds the match clock must still read 0, so an empty server does not start
// a match either.
TEST(FillBots, NobodyComesNoBotPlays) {
  FillRig rig(6);
  rig.StepUntil([] { return false; }, 2.0f);
  EXPECT_EQ(rig.Players(), 0);
  EXPECT_EQ(rig.fill().LiveBots(), 0);
  EXPECT_EQ(rig.gm().GameTimer(), 0.0f);
}

TEST(FillBots, OnePersonPlaysAFullMatchWithFiveFlaggedBots) {
  FillRig rig(6);
  BotClient& person = rig.AddPerson();
  // Also waits for the person's own copy of the match, which may show the bots later than the
  // server does.
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Players() == 6 && rig.BotsSeenBy(person) == 5; }));
  EXPECT_EQ(rig.Bots(), 5);
  EXPECT_EQ(person.state, BotClient::State::Playing);
  // The person's own player is not flagged.
  engine::World::Scope scope(*person.world);
  ASSERT_NE(person.manager().OwnerPlayer, nullptr);
  EXPECT_FALSE(person.manager().OwnerPlayer->IsBot());
}

// The target of 6 counts people too: with two of them, four bots remain, and left() shows that
// exactly one has gone.
TEST(FillBots, APersonWhoComesTakesABotsSeat) {
  FillRig rig(6);
  rig.AddPerson();
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Players() == 6; }));
  BotClient& second = rig.AddPerson();
  ASSERT_TRUE(rig.StepUntil([&] { return second.state == BotClient::State::Playing && rig.Players() == 6; }));
  EXPECT_EQ(rig.Bots(), 4);
  EXPECT_EQ(rig.fill().left(), 1u);
}

TEST(FillBots, AFullMatchSeatsAPersonOnceABotHasLeftAndItsFieldIsNeutral) {
  FillRig rig(game::GameConfig::MaxPlayer);
  rig.AddPerson();
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Players() == game::GameConfig::MaxPlayer; }));
  // Let the bots take some field first.
  rig.StepUntil([] { return false; }, 8.0f);
  // A brick's status is the owner's slot plus one, so slot 0 is looked up as 1.
  const auto ownedBy = [&](int slot) {
    int owned = 0;
    for (uint8_t status : rig.gm().BattleMap->_bricksStatus.Values()) owned += status == slot + 1;
    return owned;
  };
  // Counted for every slot before the second person joins, because which bot will give way is not
  // known yet.
  std::vector<int> before;
  for (int slot = 0; slot < game::GameConfig::MaxPlayer; ++slot) before.push_back(ownedBy(slot));
  BotClient& second = rig.AddPerson();
  ASSERT_TRUE(rig.StepUntil([&] { return second.state == BotClient::State::Playing; }));
  EXPECT_EQ(rig.Players(), game::GameConfig::MaxPlayer);
  EXPECT_EQ(rig.Bots(), game::GameConfig::MaxPlayer - 2);
  EXPECT_EQ(rig.gm().SeatsWanted(), 0);
  // The newcomer took the leaving bot's slot, whose field went neutral: of its colour only the
  // new 3 x 3 base is left (a first ball may have landed since).
  const int slot = second.playerIndex;
  // Must hold before the slot is used as an index below.
  ASSERT_GE(slot, 0);
  ASSERT_GT(before[static_cast<size_t>(slot)], 9 + 4) << "the leaving bot held too little to tell";
  EXPECT_LE(ownedBy(slot), 9 + 4);
}

// The grace is cut to 2 seconds because the default 30 would outlast the 20 that StepUntil allows.
// One second after the person leaves, the seat still counts, so four players remain; once it
// lapses, everyone must go.
TEST(FillBots, WhenThePeopleHaveLeftTheBotsGoToo) {
  FillRig rig(4, 2.0f);
  BotClient& person = rig.AddPerson();
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Players() == 4; }));
  {
    engine::World::Scope scope(*person.world);
    person.net->Shutdown();
  }
  // The person's seat is held for its resume for a while, and the bots play on meanwhile.
  rig.StepUntil([] { return false; }, 1.0f);
  EXPECT_EQ(rig.Players(), 4);
  ASSERT_TRUE(rig.StepUntil([&] { return rig.Players() == 0; }));
  EXPECT_EQ(rig.fill().LiveBots(), 0);
}

}  // namespace
}  // namespace skiprock::app
