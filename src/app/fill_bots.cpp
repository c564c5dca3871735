/*
 * Keeps a server's match topped up with bots that live in the same process and connect through an
 * in-memory door. Attach has to come first, since Step does nothing without a server. Each Step
 * then runs the bots' worlds, drops finished bots, and compares the live count with the wanted
 * count, changing it by at most one bot. Work on a bot's network happens inside a Scope of that
 * bot's own world.
 */
#include "app/fill_bots.h"

#include <algorithm>

#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/rules/game_config.h"
#include "game/rules/server_info.h"
#include "platform/netcode/composite_transport.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::app {

namespace {
/// The bots' door listens on this port of their own in-memory network.
constexpr uint16_t kDoorPort = 1;
}  // namespace

// The layout is kept by reference and handed to each new bot, so it must outlive this object.
FillBots::FillBots(int target, const game::MapLayout& layout, uint64_t seed)
    : target_(std::clamp(target, 0, game::GameConfig::MaxPlayer)), layout_(layout), seed_(seed), network_(seed) {}

FillBots::~FillBots() {
  for (auto& bot : bots_) {
    engine::World::Scope scope(*bot->world);
    if (bot->net->IsListening()) bot->net->Shutdown();
  }
}

void FillBots::Attach(net::CompositeTransport& transport, net::NetworkManager& serverNet, game::GameManager& server) {
  server_ = &server;
  serverNet_ = &serverNet;
  // Read before AddDoor, so that the count is the index of the door about to be added. The
  // callback below compares against it.
  const size_t door = transport.DoorCount();
  transport.AddDoor(network_.CreateTransport(), kDoorPort);
  // Captures both objects by reference, so they must live as long as the server may call this. A
  // client without a connection (0) is not counted as a bot.
  server.isBotClient = [&serverNet, &transport, door](net::ClientId client) {
    const net::ConnectionId connection = serverNet.ConnectionOf(client);
    return connection != 0 && transport.DoorOf(connection) == door;
  };
}

int FillBots::LiveBots() const {
  return static_cast<int>(std::count_if(bots_.begin(), bots_.end(), [](const auto& bot) { return !bot->Done(); }));
}

// People waiting for a seat count as if seated, which is what makes a bot give way. With a target
// of 6, three people and one waiting, 2 bots are wanted. Without people the answer is 0 whatever
// the target.
int FillBots::Wanted() const {
  const int people = server_->GetPersonCount() + server_->SeatsWanted();
  if (people == 0) return 0;
  return std::max(0, target_ - people);
}

void FillBots::Step(float dt) {
  if (server_ == nullptr) return;
  for (auto& bot : bots_) {
    if (bot->Done()) continue;
    bot->world->Step(dt);
    if (ObserveBot(*bot) && bot->state == BotClient::State::Playing) ++joined_;
  }
  // Finished bots go before the counting, so their entries do not linger in bots_.
  ForgetDone();
  const int live = LiveBots();
  const int wanted = Wanted();
  if (live > wanted) {
    LetOneGo();
    return;
  }
  // One bot on its way at a time: each is approved against the seats the others left.
  const bool oneJoining =
      std::any_of(bots_.begin(), bots_.end(), [](const auto& bot) { return bot->state == BotClient::State::Joining; });
  // Once the timer reaches GameTime - 10, no further bot is started.
  const bool joinable = server_->GameStatus == game::GameStatus::Playing &&
                        server_->GameTimer() < static_cast<float>(game::GameConfig::GameTime - 10);
  if (live < wanted && joinable && !oneJoining) AddBot();
}

void FillBots::AddBot() {
  BotClientOptions options;
  options.worldName = "fill-bot";
  // Mixes in the running index so that bots of one match get different seeds: with seed_ 1, the
  // first gets 1000003 + 7919 = 1007922 and the second 1015841.
  options.seed = seed_ * 1000003ull + 7919ull * static_cast<uint64_t>(nextIndex_ + 1);
  bots_.push_back(MakeBotClient(nextIndex_++, options, network_.CreateTransport(), layout_));
  BotClient& bot = *bots_.back();
  engine::World::Scope scope(*bot.world);
  bot.manager().StartClient(game::ServerInfo("fill", kDoorPort, 0, 0));
}

void FillBots::LetOneGo() {
  BotClient* leaving = nullptr;
  // Above the largest possible share of 1, so the first playing bot is always taken as a
  // candidate. On equal shares the earlier bot stays chosen.
  float leastShare = 2.0f;
  for (auto& bot : bots_) {
    if (bot->Done()) continue;
    if (bot->state == BotClient::State::Joining) {
      leaving = bot.get();
      break;
    }
    const float share =
        server_->BattleMap != nullptr ? server_->BattleMap->GetPlayerMapCapture(bot->playerIndex) : 0.0f;
    if (share < leastShare) {
      leastShare = share;
      leaving = bot.get();
    }
  }
  if (leaving == nullptr) return;
  engine::World::Scope scope(*leaving->world);
  leaving->world->log().Info("fill bot {} (player {}) leaves to make room", leaving->index, leaving->playerIndex);
  if (leaving->net->IsListening()) leaving->net->Shutdown();
  // The entry stays in bots_ for now; erasing is left to ForgetDone in a later Step.
  leaving->state = BotClient::State::Lost;
  ++left_;
}

void FillBots::ForgetDone() {
  std::erase_if(bots_, [](const auto& bot) {
    if (!bot->Done()) return false;
    engine::World::Scope scope(*bot->world);
    if (bot->net->IsListening()) bot->net->Shutdown();
    return true;
  });
}

}  // namespace skiprock::app
