/*
 * Advance and SeekTo both lead to PlayTo, which cuts the stretch into StepFrame calls; each of
 * these moves the transport to the new time and then steps the world by the same amount. Build
 * replaces the whole world, when a segment runs out or a seek cannot simply play on, and carries
 * the camera's place across. The scene, the transport pointer and the screens' camera belong to
 * the current world, so nothing taken from them may be kept over a Build.
 */
#include "app/replay_viewer.h"

#include <algorithm>
#include <cmath>

#include "game/map/battle_map.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/server_info.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/netcode/network_manager.h"
#include "platform/netcode/replay_transport.h"
#include "ui/ui_battle_view.h"
#include "ui/ui_manager.h"

namespace skiprock::app {

namespace {

/// The watcher's camera of the world's screens; null without screens or before the battle view.
ui::WatchCamera* WatchCameraOf(engine::World& world) {
  // Instance() takes no world, so the scope has to name this one first. The result points into the
  // view itself: look it up again for each use.
  engine::World::Scope scope(world);
  ui::UIManager* screens = ui::UIManager::Instance();
  if (screens == nullptr) return nullptr;
  auto* view = dynamic_cast<ui::UIBattleView*>(screens->GetViewComponent("battle_view"));
  return view != nullptr ? &view->spectatorCamera_ : nullptr;
}

struct CameraPlace {
  engine::Vec3 position{};
  float size = 0.0f;
};

// A size of 0 means the object has no Camera component; PlaceCamera then moves the object but
// leaves the zoom alone.
std::optional<CameraPlace> CameraOf(engine::World& world) {
  engine::GameObject* object = world.mainCamera();
  if (object == nullptr) return std::nullopt;
  const auto* camera = object->GetComponent<engine::Camera>();
  return CameraPlace{object->position(), camera != nullptr ? camera->orthographicSize : 0.0f};
}

void PlaceCamera(engine::World& world, const CameraPlace& place) {
  engine::GameObject* object = world.mainCamera();
  if (object == nullptr) return;
  object->SetPosition(place.position);
  if (auto* camera = object->GetComponent<engine::Camera>(); camera != nullptr && place.size > 0.0f)
    camera->orthographicSize = place.size;
}

}  // namespace

ReplayViewer::ReplayViewer(std::shared_ptr<const net::Recording> recording, game::MapLayout layout,
                           MakeScreens makeScreens)
    : recording_(std::move(recording)), layout_(std::move(layout)), makeScreens_(std::move(makeScreens)) {
  Build(0, 0.0f);
}

ReplayViewer::~ReplayViewer() { Teardown(); }

void ReplayViewer::Build(size_t segment, float position) {
  // The camera and the follow state are read before Teardown, since both live in the old world. On
  // the constructor's call there is none, so no place is carried over and following_ gives its
  // initial true.
  std::optional<CameraPlace> camera = world_ ? CameraOf(*world_) : std::nullopt;
  const bool follow = following();
  Teardown();
  world_ = std::make_unique<engine::World>("replay");
  engine::World::Scope scope(*world_);
  if (!makeScreens_) world_->SetSingleton<game::Screens>(&ui_);
  net::NetworkManager& net = net::NetworkManager::Of(*world_);
  auto transport = std::make_unique<net::ReplayTransport>(recording_, segment);
  // The network manager takes ownership below; this plain pointer stays usable until Teardown.
  transport_ = transport.get();
  net.SetTransport(std::move(transport));
  net.settings().reconnect = false;
  net.settings().spectator = true;
  scene_ = game::BuildGameScene(*world_, layout_);
  if (makeScreens_) makeScreens_(*world_, scene_);
  scene_.gameManager->StartClient(game::ServerInfo("replay", 1, 0, 0));
  // A first frame before anything arrives: the screens open their first view in it, and the
  // watcher's view then opens over it when the state comes.
  transport_->SetPosition(-1.0f);
  world_->Step(0.0f);
  // No step follows here, so what is due up to this position reaches the world in the next frame.
  transport_->SetPosition(position);
  if (camera) PlaceCamera(*world_, *camera);
  segment_ = segment;
  played_ = position;
  following_ = follow;
}

void ReplayViewer::Teardown() {
  if (!world_) return;
  {
    // The inner block ends the scope while the world still exists; only then is the world
    // destroyed. ui_ belongs to the viewer and outlives each world, so it is unregistered rather
    // than destroyed.
    engine::World::Scope scope(*world_);
    net::NetworkManager& net = net::NetworkManager::Of(*world_);
    if (net.IsListening()) net.Shutdown();
    if (!makeScreens_) world_->ClearSingleton<game::Screens>(&ui_);
  }
  world_.reset();
  transport_ = nullptr;
}

bool ReplayViewer::AtEnd() const {
  if (transport_ == nullptr) return true;
  // A finished transport is the end only in the last segment: with three segments, 1 + 1 >= 3
  // fails and the replay goes on, while 2 + 1 >= 3 holds.
  if (transport_->Finished() && segment_ + 1 >= recording_->segments.size()) return true;
  engine::World::Scope scope(*world_);
  return !net::NetworkManager::Of(*world_).IsListening();
}

bool ReplayViewer::following() const {
  // An open battle view has the say, because its camera can be freed there; following_ answers
  // while there is no view.
  if (world_) {
    if (const ui::WatchCamera* camera = WatchCameraOf(*world_)) return camera->following;
  }
  return following_;
}

void ReplayViewer::SetFollowing(bool follow) {
  following_ = follow;
  if (ui::WatchCamera* camera = WatchCameraOf(*world_)) camera->following = follow;
}

void ReplayViewer::StepFrame(float to) {
  // The next segment takes over once this one has run out; its world gets the whole state in
  // its first frame, so the change does not show.
  const size_t next = segment_ + 1;
  bool tookOver = false;
  // If the next segment starts later than this one's last message, the old world keeps stepping
  // through the gap. Building at played_ rather than at `to` leaves this frame its normal dt: from
  // 9.99 to 10.007 it is still 0.017 s.
  if (transport_->Finished() && next < recording_->segments.size() && to >= recording_->segments[next].start()) {
    Build(next, played_);
    tookOver = true;
  }
  // Taken after Build, this is the place carried over from the old world, before the step below
  // can move it.
  const std::optional<CameraPlace> before = tookOver ? CameraOf(*world_) : std::nullopt;
  const float dt = to - played_;
  played_ = to;
  transport_->SetPosition(played_);
  world_->Step(dt);
  if (tookOver) {
    // The new battle view follows the leader as it opens; a camera put somewhere stays there.
    SetFollowing(following_);
    if (!following_ && before) PlaceCamera(*world_, *before);
  }
  if (std::vector<uint8_t> field = Field(); !field.empty()) lastField_ = std::move(field);
}

void ReplayViewer::PlayTo(float until) {
  // The cap lets the world run at most one second past the recording, however large `until` is.
  // From 10.0 to 10.02 the loop makes two frames, one of 0.0167 s and one of 0.0033 s; an `until`
  // already passed makes none.
  until = std::min(until, duration() + 1.0f);
  while (played_ < until) StepFrame(std::min(played_ + kFrame, until));
}

void ReplayViewer::Advance(float seconds) { PlayTo(played_ + seconds); }

void ReplayViewer::Hold(int frames) {
  for (int i = 0; i < frames; ++i) world_->Step(0.0f);
}

void ReplayViewer::SeekTo(float seconds) {
  seconds = std::clamp(seconds, 0.0f, duration());
  const size_t segment = recording_->SegmentAt(seconds);
  // State cannot be run backwards, so going back means a rebuild. With a segment that starts at 40
  // and the replay at 50, a seek to 45 rebuilds at 40 and plays about 300 frames; a seek to 55 in
  // the same segment just plays on.
  if (segment != segment_ || seconds < played_) {
    const float start = segment == 0 ? 0.0f : recording_->segments[segment].start();
    Build(segment, start);
  }
  PlayTo(seconds);
  if (following()) SnapToLeader();
}

// Returns a copy, so the bytes stay valid after the world is gone.
std::vector<uint8_t> ReplayViewer::Field() const {
  engine::World::Scope scope(*world_);
  const game::GameManager& gm = *scene_.gameManager;
  if (gm.BattleMap == nullptr) return {};
  const auto& values = gm.BattleMap->_bricksStatus.Values();
  return std::vector<uint8_t>(values.begin(), values.end());
}

void ReplayViewer::SnapToLeader() {
  engine::World::Scope scope(*world_);
  engine::GameObject* camera = world_->mainCamera();
  const game::Player* leader = scene_.gameManager->LeadingPlayer();
  if (camera == nullptr || leader == nullptr) return;
  const engine::Vec3 target = leader->gameObject().position();
  // Only x and y follow the leader; the camera keeps its own z.
  camera->SetPosition({target.x, target.y, camera->position().z});
}

}  // namespace skiprock::app
