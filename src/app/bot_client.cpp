#include "app/bot_client.h"

#include "bot/bot_pilot.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/random.h"
#include "platform/netcode/network_manager.h"
#include "platform/physics/physics_world.h"
#include "ui/ui_player.h"

namespace skiprock::app {

std::unique_ptr<BotClient> MakeBotClient(int index, const BotClientOptions& options,
                                         std::unique_ptr<net::Transport> transport, const game::MapLayout& layout) {
  auto bot = std::make_unique<BotClient>();
  bot->index = index;
  bot->world = std::make_unique<engine::World>(options.worldName + "-" + std::to_string(index), options.seed);
  engine::World& world = *bot->world;
  engine::World::Scope scope(world);
  world.SetDrawn(false);
  world.SetSingleton<game::Screens>(&bot->ui);
  bot->net = &net::NetworkManager::Of(world);
  bot->net->SetTransport(std::move(transport));
  // Only a full client's balls fly into its bricks and walls.
  bot->scene = game::BuildGameScene(world, layout, {.fieldColliders = options.fullClient});
  // The pilot reads replicated state only (energy, balls, bases, brick status): the flight of the
  // balls on this client is nothing it looks at, and the server decides every contact anyway.
  physics::PhysicsWorld::Of(world).SetSimulating(options.fullClient);

  // About a third of the bots walk with the keys, the rest with the stick.
  engine::Random style(options.seed ^ 0x9E3779B97F4A7C15ull);
  bot::BotStyle botStyle = bot::StyleFor(options.level);
  botStyle.useKeys = style.Range(0, 3) == 0;
  // The pilot comes first on the object, so the controller reads this frame's controls.
  bot->pilot = bot->scene.uiPlayer->AddComponent<bot::BotPilot>(options.seed, botStyle);
  auto* controller = bot->scene.uiPlayer->AddComponent<ui::UIPlayer>();
  controller->moveButton = &bot->pilot->moveStick();
  controller->shootButton = &bot->pilot->fireStick();
  return bot;
}

bool ObserveBot(BotClient& bot) {
  if (bot.Done()) return false;
  engine::World::Scope scope(*bot.world);
  game::GameManager& gm = bot.manager();
  if (bot.ui.lastDialog == "dialog_game_end") {
    bot.rank = bot.ui.lastDialogData;
    bot.state = BotClient::State::Finished;
    return true;
  }
  if (bot.state == BotClient::State::Joining && gm.GameStatus == game::GameStatus::Playing && gm.OwnerPlayer) {
    bot.state = BotClient::State::Playing;
    bot.playerIndex = gm.OwnerPlayer->PlayerId();
    return true;
  }
  // While matching, the networking layer starts only once the registry offered a server.
  const bool matching = bot.state == BotClient::State::Joining && gm.IsPolling() && !bot.net->IsListening();
  if (!bot.net->IsListening() && !matching) {
    bot.state = BotClient::State::Lost;
    return true;
  }
  return false;
}

}  // namespace skiprock::app
