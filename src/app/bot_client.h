#pragma once
// One headless player in this process: its own world and scene, the pilot that works its
// controls, and the controller that reads them, on a transport the caller chooses (ENet for the
// bot role, the in-memory link for a server's own fill bots).
#include <cstdint>
#include <memory>
#include <string>

#include "bot/bot_pilot.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/netcode/transport.h"

namespace skiprock::net {
class NetworkManager;
}
namespace skiprock::bot {
class BotPilot;
}

namespace skiprock::app {

struct BotClient {
  enum class State { Joining, Playing, Finished, Lost };

  int index = 0;
  // The screens outlive the world that refers to them.
  game::HeadlessUI ui;
  std::unique_ptr<engine::World> world;
  game::GameScene scene;
  net::NetworkManager* net = nullptr;
  bot::BotPilot* pilot = nullptr;
  State state = State::Joining;
  int playerIndex = -1;
  int rank = 0;

  bool Done() const { return state == State::Finished || state == State::Lost; }
  game::GameManager& manager() const { return *scene.gameManager; }
};

struct BotClientOptions {
  std::string worldName = "bot";
  uint64_t seed = 1;
  /// Run the client's ball physics as a person's client does; by default a bot skips it (it reads
  /// only the replicated state).
  bool fullClient = false;
  /// How well it plays.
  bot::BotLevel level = bot::BotLevel::Normal;
};

/// A bot whose world is built and whose networking uses `transport`; the caller starts it
/// (StartClient or StartMatching on its match manager).
std::unique_ptr<BotClient> MakeBotClient(int index, const BotClientOptions& options,
                                         std::unique_ptr<net::Transport> transport, const game::MapLayout& layout);

/// What happened to a bot after a frame: it joined (Playing), got its rank (Finished) or lost its
/// server (Lost). Returns true when its state changed.
bool ObserveBot(BotClient& bot);

}  // namespace skiprock::app
