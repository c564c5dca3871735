#include "app/replay_viewer.h"

#include <algorithm>
#include <cmath>

#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/server_info.h"
#include "platform/engine/game_object.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/replay_transport.h"

namespace skiprock::app {

namespace {
/// How far the camera closes on the leader per frame (the local player's follow feels the same).
constexpr float kFollowFactor = 0.1f;
}  // namespace

ReplayViewer::ReplayViewer(std::shared_ptr<const net::Recording> recording, game::MapLayout layout)
    : recording_(std::move(recording)), layout_(std::move(layout)) {
  Build();
}

ReplayViewer::~ReplayViewer() { Teardown(); }

void ReplayViewer::Build() {
  world_ = std::make_unique<engine::World>("replay");
  engine::World::Scope scope(*world_);
  world_->SetSingleton<game::Screens>(&ui_);
  net::NetworkManager& net = net::NetworkManager::Of(*world_);
  auto transport = std::make_unique<net::ReplayTransport>(recording_);
  transport_ = transport.get();
  net.SetTransport(std::move(transport));
  net.settings().reconnect = false;
  scene_ = game::BuildGameScene(*world_, layout_);
  scene_.gameManager->StartClient(game::ServerInfo("replay", 1, 0, 0));
  played_ = 0.0f;
  lastField_.clear();
}

void ReplayViewer::Teardown() {
  if (!world_) return;
  {
    engine::World::Scope scope(*world_);
    net::NetworkManager& net = net::NetworkManager::Of(*world_);
    if (net.IsListening()) net.Shutdown();
    world_->ClearSingleton<game::Screens>(&ui_);
  }
  world_.reset();
  transport_ = nullptr;
}

bool ReplayViewer::AtEnd() const {
  if (transport_ == nullptr || transport_->Finished()) return true;
  engine::World::Scope scope(*world_);
  return !net::NetworkManager::Of(*world_).IsListening();
}

void ReplayViewer::StepFrame() {
  world_->Step(kFrame);
  played_ += kFrame;
  if (std::vector<uint8_t> field = Field(); !field.empty()) lastField_ = std::move(field);
  Follow();
}

void ReplayViewer::Advance(float seconds) {
  const float until = std::min(played_ + seconds, duration() + 1.0f);
  while (played_ + kFrame * 0.5f < until) StepFrame();
}

void ReplayViewer::SeekTo(float seconds) {
  seconds = std::clamp(seconds, 0.0f, duration());
  if (seconds + kFrame < played_) {
    const bool follow = following;
    Teardown();
    Build();
    following = follow;
  }
  Advance(seconds - played_);
}

std::vector<uint8_t> ReplayViewer::Field() const {
  engine::World::Scope scope(*world_);
  const game::GameManager& gm = *scene_.gameManager;
  if (gm.BattleMap == nullptr) return {};
  const auto& values = gm.BattleMap->_bricksStatus.Values();
  return std::vector<uint8_t>(values.begin(), values.end());
}

void ReplayViewer::Follow() {
  if (!following) return;
  engine::World::Scope scope(*world_);
  game::GameManager& gm = *scene_.gameManager;
  engine::GameObject* camera = world_->mainCamera();
  if (camera == nullptr) return;
  const game::Player* leader = gm.LeadingPlayer();
  if (leader == nullptr) return;
  const engine::Vec3 c = camera->position();
  const engine::Vec3 target = leader->gameObject().position();
  camera->SetPosition({c.x + kFollowFactor * (target.x - c.x), c.y + kFollowFactor * (target.y - c.y), c.z});
}

}  // namespace skiprock::app
