#pragma once
// Bots a server runs in its own process to fill the seats of a match while people play. They are
// ordinary headless players (app/bot_client) that join over the in-memory link, through a door of
// their own on the server's transport: no extra process, no socket. The server tells them apart
// by that door, so no client can claim to be one.
//
// The rule, checked after every server frame: while at least one person plays and the match can
// be joined, bots fill it up to the target; a person who comes to a full match waits in the
// approval (GameManager::SeatsWanted) while one bot leaves, and a bot leaves too when people alone
// reach the target. With nobody left but bots, the bots leave and the match pauses, as an empty
// server's does.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/bot_client.h"
#include "game/scene/map_layout.h"
#include "platform/netcode/memory_transport.h"

namespace skiprock::net {
class CompositeTransport;
class NetworkManager;
}  // namespace skiprock::net

namespace skiprock::app {

class FillBots {
 public:
  /// `target`: players a match is filled up to (1..10).
  FillBots(int target, const game::MapLayout& layout, uint64_t seed);
  ~FillBots();
  FillBots(const FillBots&) = delete;
  FillBots& operator=(const FillBots&) = delete;

  /// Adds the bots' door to the server's transport (before the server starts) and tells the
  /// server's match manager which clients came through it. Must outlive the server's transport.
  void Attach(net::CompositeTransport& transport, net::NetworkManager& serverNet, game::GameManager& server);

  /// After each server frame: steps the bots' worlds by `dt`, then adds, lets go of and forgets
  /// bots by the rule above.
  void Step(float dt);

  /// Bots that are joining or playing.
  int LiveBots() const;
  /// Bots that joined so far, and those this process let go (to make room, or with the people gone).
  uint64_t joined() const { return joined_; }
  uint64_t left() const { return left_; }
  const std::vector<std::unique_ptr<BotClient>>& bots() const { return bots_; }

 private:
  int Wanted() const;
  void AddBot();
  /// The bot that leaves: one still joining, else the one holding the least of the field.
  void LetOneGo();
  void ForgetDone();

  int target_;
  const game::MapLayout& layout_;
  uint64_t seed_;
  net::MemoryNetwork network_;
  game::GameManager* server_ = nullptr;
  net::NetworkManager* serverNet_ = nullptr;
  uint16_t doorPort_ = 0;
  net::MemoryTransport* door_ = nullptr;
  std::vector<std::unique_ptr<BotClient>> bots_;
  int nextIndex_ = 0;
  uint64_t joined_ = 0;
  uint64_t left_ = 0;
};

}  // namespace skiprock::app
