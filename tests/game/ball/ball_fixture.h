#pragma once
// A match in one process on a small walled arena, with helpers to put balls and items on it
// directly from the server's pool, and to find a server object's copy on the client.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/map/item.h"
#include "game/match/game_manager.h"
#include "game/net/network_object_pool.h"
#include "game/player/player.h"
#include "game/scene/templates.h"
#include "match_harness.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::game::balltest {

using engine::GameObject;
using engine::ObjectId;
using engine::Vec2;
using engine::Vec3;
namespace harness = skiprock::game::testing;

/// Walls on x = +-8 and y = +-6 around an open floor; bricks only where a test asks for them.
inline MapLayout Arena(std::vector<Vec2> bricks = {}) {
  MapLayout layout;
  layout.bricks = std::move(bricks);
  for (int x = -8; x <= 8; ++x) {
    layout.walls.push_back({static_cast<float>(x), 6.0f});
    layout.walls.push_back({static_cast<float>(x), -6.0f});
  }
  for (int y = -5; y <= 5; ++y) {
    layout.walls.push_back({-8.0f, static_cast<float>(y)});
    layout.walls.push_back({8.0f, static_cast<float>(y)});
  }
  return layout;
}

/// No bricks and no walls at all.
inline MapLayout EmptyField() { return MapLayout{}; }

class BallMatch : public ::testing::Test {
 protected:
  /// A dedicated server with its match running and, when asked, one client whose player is
  /// registered (player index 0).
  void Start(MapLayout layout, bool withClient = true) {
    layout_ = std::move(layout);
    match_ = std::make_unique<harness::MatchHarness>(7, layout_);
    server_ = &match_->StartServer();
    // These tests count frames from a change on the server to its effect on the client's copy:
    // the server sends at the end of every frame rather than at its usual cadence.
    server_->net->settings().serverSendRate = 0;
    if (withClient) {
      client_ = &match_->AddClient("client");
      ASSERT_TRUE(match_->StepUntil([&] { return ClientOwnPlayer() != nullptr; }, 5.0f));
      ASSERT_EQ(ClientOwnPlayer()->PlayerId(), 0);
    }
  }

  /// A host (server and local player in one world) and no other client.
  void StartHost(MapLayout layout) {
    layout_ = std::move(layout);
    match_ = std::make_unique<harness::MatchHarness>(7, layout_);
    server_ = &match_->StartHost();
  }

  Player* ClientOwnPlayer() const {
    Player* p = client_ ? client_->gm().OwnerPlayer : nullptr;
    return p != nullptr && p->PlayerId() >= 0 ? p : nullptr;
  }

  Player* ServerPlayer(int index) {
    return server_->In([&] { return server_->gm().GetPlayerFromId(index); });
  }

  /// A ball straight from the server's pool: Init, then spawned, as a launch does it.
  BallBase* Launch(int type, Vec3 pos, Vec3 dir, int player, bool withEndEffect = true) {
    return server_->In([&]() -> BallBase* {
      NetworkObjectPool* pool = NetworkObjectPool::Singleton();
      net::NetworkObject* object = pool->GetNetworkObject(Templates().balls[static_cast<size_t>(type)], pos, 0.0f);
      if (object == nullptr) return nullptr;
      auto* ball = object->gameObject().GetComponent<BallBase>();
      if (!withEndEffect) ball->endEffectGo = nullptr;
      ball->Init(dir, pos, player, type);
      object->Spawn();
      return ball;
    });
  }

  /// The copy on `peer` of a server object, or null.
  template <class T>
  T* CopyOn(harness::Peer& peer, const engine::Component& serverSide) const {
    net::NetworkObject* object = serverSide.gameObject().GetComponent<net::NetworkObject>();
    if (object == nullptr) return nullptr;
    net::NetworkObject* copy = peer.net->FindSpawned(object->Id());
    return copy ? copy->gameObject().GetComponent<T>() : nullptr;
  }

  /// A contact as the physics reports it to `ball`, with `other` the struck object.
  static engine::Contact ContactWith(BallBase& ball, GameObject& other) {
    return engine::Contact{ball.gameObject().GetComponent<physics::Collider>(), other.GetComponent<physics::Collider>(),
                           &other};
  }

  Brick& ServerBrick(int index) { return *server_->gm().Bricks()[static_cast<size_t>(index)]; }
  Brick& ClientBrick(int index) { return *client_->gm().Bricks()[static_cast<size_t>(index)]; }
  uint8_t ServerStatus(int index) { return server_->gm().BattleMap->_bricksStatus[index]; }

  GameObject* FirstWall(harness::Peer& peer) {
    GameObject* walls = peer.world->FindRoot("walls");
    return walls != nullptr && !walls->children().empty() ? walls->children().front() : nullptr;
  }

  static bool Alive(harness::Peer& peer, ObjectId id) { return peer.world->Get(id) != nullptr; }

  MapLayout layout_;  // outlives the match, which refers to it
  std::unique_ptr<harness::MatchHarness> match_;
  harness::Peer* server_ = nullptr;
  harness::Peer* client_ = nullptr;
};

}  // namespace skiprock::game::balltest
