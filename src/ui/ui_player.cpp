#include "ui/ui_player.h"

#include <cmath>

#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/world.h"
#include "platform/netcode/network_manager.h"
#include "touch/joystick_input.h"
#include "ui/refused_move_sign.h"

namespace skiprock::ui {
namespace {

bool Held(const touch::JoystickInput* stick) { return stick != nullptr && stick->IsPressed(); }

engine::Vec2 ValueOf(const touch::JoystickInput* stick) { return stick != nullptr ? stick->Value() : engine::Vec2{}; }

bool Deflected(engine::Vec2 v) { return std::fabs(v.x) + std::fabs(v.y) > UIPlayer::kDeflection; }

game::Player* LocalPlayer() {
  game::GameManager* manager = game::GameManager::Instance();
  return manager != nullptr ? manager->OwnerPlayer : nullptr;
}

}  // namespace

void UIPlayer::OnEnable() {
  countedStick_ = nullptr;  // a release from before this match fires nothing
  // Only the very first activation points the aim up; later matches keep the last aim.
  if (activatedBefore_) return;
  activatedBefore_ = true;
  _lastAim = {0.0f, 1.0f};
  if (game::Player* player = LocalPlayer()) player->UpdateAimLine(true, _lastAim);
}

void UIPlayer::Update(float dt) {
  const net::NetworkManager* net = net::NetworkManager::Find(world());
  if (net == nullptr || !(net->IsServer() || net->IsClient())) return;
  game::Player* player = LocalPlayer();
  if (player == nullptr) return;

  player->UpdateEnergy();
  Fire(*player);
  Move(*player, dt);
  Aim();
  player->UpdateAimLine(_lastAim.SqrMagnitude() >= 1e-10f, _lastAim);
  _isPressedLastFrame = Held(shootButton);
}

void UIPlayer::Fire(game::Player& player) {
  // The frame after the fire stick is let go launches along the aim as it stood before this
  // frame's aim update: the last direction in which the stick was held out.
  if (ReleasedSinceLastFrame()) {
    // A flick that went down and up between two frames was never seen held: it aims where it
    // was let go.
    if (!_isPressedLastFrame && Deflected(shootButton->ReleasedValue())) _lastAim = shootButton->ReleasedValue();
    player.SendBallFromPlayer({_lastAim.x, _lastAim.y, 0.0f}, false);
    return;
  }
  if (game::GameManager* manager = game::GameManager::Instance()) (void)manager->CheckAutoShoot(_lastAim);
}

bool UIPlayer::ReleasedSinceLastFrame() {
  const uint32_t releases = shootButton != nullptr ? shootButton->Releases() : 0;
  // A stick handed over since the last frame starts counting from where it stands.
  const bool fresh = shootButton == countedStick_ && releases != seenReleases_;
  countedStick_ = shootButton;
  seenReleases_ = releases;
  return fresh;
}

void UIPlayer::Move(game::Player& player, float dt) {
  const engine::Vec2 stick = ValueOf(moveButton);
  if (Held(moveButton) && Deflected(stick)) {
    MoveAndSignRefusal(player, {dt * _moveSpeed * stick.x, dt * _moveSpeed * stick.y, 0.0f});
    return;
  }
  // Keys: not normalised, so a diagonal is faster; A wins over D.
  // A tap shorter than a frame moves for one frame.
  const engine::InputState& input = world().input();
  const bool w = keys_.HeldOrTapped(input, engine::Key::W);
  const bool s = keys_.HeldOrTapped(input, engine::Key::S);
  const bool a = keys_.HeldOrTapped(input, engine::Key::A);
  const bool d = keys_.HeldOrTapped(input, engine::Key::D);
  engine::Vec3 v{};
  if (w) v = v + engine::Vec3{0.0f, 1.0f, 0.0f};
  if (s) v = v + engine::Vec3{0.0f, -1.0f, 0.0f};
  if (a) v = v + engine::Vec3{-1.0f, 0.0f, 0.0f};
  if (d && !a) v = v + engine::Vec3{1.0f, 0.0f, 0.0f};
  if (std::fabs(v.x) + std::fabs(v.y) > 0.0f) {
    MoveAndSignRefusal(player, v * (_moveSpeed * dt));
    _lastAim = {v.x, v.y};
  }
}

void UIPlayer::MoveAndSignRefusal(game::Player& player, engine::Vec3 step) {
  const engine::Vec3 before = player.gameObject().position();
  player.MoveBaseDir(step);
  if (player.gameObject().position() != before) return;
  const float now = world().time();
  if (now - lastRefusalSign_ < RefusedMoveSign::kEvery && now >= lastRefusalSign_) return;
  lastRefusalSign_ = now;
  RefusedMoveSign::ShowOn(world(), player.gameObject().id());
}

void UIPlayer::Aim() {
  // The movement stick aims whether or not it is held (it keeps aiming while it glides back);
  // a held fire stick overrides it.
  const engine::Vec2 move = ValueOf(moveButton);
  if (Deflected(move)) _lastAim = move;
  const engine::Vec2 shoot = ValueOf(shootButton);
  if (Held(shootButton) && Deflected(shoot)) _lastAim = shoot;
}

}  // namespace skiprock::ui
