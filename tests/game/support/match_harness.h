#pragma once
// A match in one process: a server (or host) world and client worlds, each built from the real
// scene, connected by the in-memory transport and stepped in lockstep with a fixed frame time.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/match/game_manager.h"
#include "game/scene/game_scene.h"
#include "game/screens/screens.h"
#include "platform/engine/world.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/network_manager.h"

namespace skiprock::game::testing {

struct Peer {
  std::unique_ptr<engine::World> world;
  GameScene scene;
  HeadlessUI ui;
  net::NetworkManager* net = nullptr;

  GameManager& gm() const { return *scene.gameManager; }
  /// Runs `f` with this peer's world current (singletons, logging, IsServer, ...).
  template <class F>
  auto In(F&& f) {
    engine::World::Scope scope(*world);
    return f();
  }
};

class MatchHarness {
 public:
  static constexpr float kFrame = 1.0f / 60.0f;
  static constexpr uint16_t kPort = 7777;

  explicit MatchHarness(uint64_t seed = 1, MapLayout layout = DefaultMap());
  ~MatchHarness();

  /// A dedicated server running its match (GameManager::StartServer).
  Peer& StartServer();
  /// A host: server plus local player (GameManager::StartHost).
  Peer& StartHost();
  /// A client connecting to the server (not yet stepped).
  Peer& AddClient(const std::string& name);
  /// Builds a peer's world and scene without starting its networking layer.
  Peer& AddPeer(const std::string& name);

  void Step(int frames = 1);
  void StepSeconds(float seconds);
  /// Steps until `done` holds or `maxSeconds` of game time passed; returns whether it held.
  bool StepUntil(const std::function<bool()>& done, float maxSeconds = 10.0f);

  Peer& server() { return *peers_.front(); }
  std::vector<std::unique_ptr<Peer>>& peers() { return peers_; }
  net::MemoryNetwork& network() { return network_; }

 private:
  net::MemoryNetwork network_;
  uint64_t seed_;
  MapLayout layout_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

/// A small field for fast tests: `width` x `height` bricks centred on the origin, walls around.
MapLayout SmallField(int halfWidth, int halfHeight);

}  // namespace skiprock::game::testing
