#include "app/player_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "app/client_screens.h"
#include "app/window_transport.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/log.h"
#include "platform/engine/motion_history.h"
#include "platform/netcode/network_manager.h"
#include "ui/settings_binding.h"

namespace skiprock::app {

namespace {

constexpr double kStep = 1.0 / 60.0;
/// A frame never runs more world steps than this; a stalled window then slows the game down
/// instead of spiralling.
constexpr int kMaxStepsPerFrame = 5;
/// Frames per second held when vsync does not pace the loop (a software renderer, a virtual display).
constexpr double kFrameCap = 120.0;

ui::FieldDetail FieldDetailNamed(const std::string& name) {
  for (size_t i = 0; i < std::size(kFieldDetails); ++i) {
    if (name == kFieldDetails[i]) return static_cast<ui::FieldDetail>(i);
  }
  return ui::FieldDetail::High;
}

/// 16, 32 or 64 texels per brick.
int FieldTexels(ui::FieldDetail detail) { return 16 << static_cast<int>(detail); }

}  // namespace

std::unique_ptr<PlayerClient> PlayerClient::Make(const ClientWindowOptions& options, const game::MapLayout& layout,
                                                 const Settings& settings, std::string* error) {
  auto client = std::unique_ptr<PlayerClient>(new PlayerClient());
  client->windowOptions_ = options;
  client->window_ = ClientWindow::Open(options, error);
  if (!client->window_) return nullptr;

  client->world_ = std::make_unique<engine::World>("client");
  engine::World& world = *client->world_;
  engine::World::Scope scope(world);
  world.inputAxes().Define(settings.input.AxisDefinitions());
  client->net_ = &net::NetworkManager::Of(world);
  client->net_->SetTransport(MakeWindowTransport());
  // Hosting from the host-or-join dialog listens where a server of these settings would.
  client->net_->settings().port = static_cast<uint16_t>(settings.server.port);
  // The player's own choices: a name given with --name wins over the kept one.
  client->prefsPath_ = PreferencesPath();
  std::vector<std::string> warnings;
  client->prefs_ = LoadPreferences(client->prefsPath_, &warnings);
  for (const std::string& w : warnings) world.log().Warn("settings: {}", w);
  client->net_->settings().displayName = options.playerName;
  if (!options.playerName && !client->prefs_.name.empty()) client->net_->settings().displayName = client->prefs_.name;
  client->sound_ = ClientSound::Open(world, options.assetRoot);
  client->scene_ = game::BuildGameScene(world, layout);
  // The controller reads the battle view's sticks (and W, A, S, D through the movement stick).
  std::function<void()> onHintSeen;
  if (client->prefs_.hint_seen) {
    world.log().Info("settings: the first-match card was seen before ({})", client->prefsPath_.string());
  } else {
    onHintSeen = [c = client.get()] { c->RememberHintSeen(); };
  }
  const ui::PlayerSettings choices = client->Choices();
  client->shownName_ = choices.name;
  client->ApplyChoices(choices);
  MakeClientScreens(world, client->scene_, settings, options.assetRoot, std::move(onHintSeen), choices,
                    [c = client.get()](const ui::PlayerSettings& changed) { c->ChoicesChanged(changed); });
  return client;
}

void PlayerClient::RememberHintSeen() {
  prefs_.hint_seen = true;
  if (SavePreferencesOrWarn()) {
    world_->log().Info("settings: the first-match card is kept as seen ({})", prefsPath_.string());
  }
}

bool PlayerClient::SavePreferencesOrWarn() {
  std::string error;
  if (SavePreferences(prefsPath_, prefs_, &error)) return true;
  world_->log().Warn("settings: {}", error);
  return false;
}

ui::PlayerSettings PlayerClient::Choices() const {
  ui::PlayerSettings choices;
  choices.name = net_->settings().displayName.value_or(std::string());
  choices.volume = prefs_.volume;
  choices.muted = prefs_.muted;
  choices.fieldDetail = FieldDetailNamed(prefs_.field_detail);
  choices.frameCounter = prefs_.frame_counter;
  return choices;
}

void PlayerClient::ApplyChoices(const ui::PlayerSettings& choices) {
  sound_->SetVolume(static_cast<float>(choices.volume) / 100.0f);
  sound_->SetMuted(choices.muted);
  windowOptions_.maxFieldTexels = FieldTexels(choices.fieldDetail);
  window_->frames().options().maxFieldTexels = windowOptions_.maxFieldTexels;
}

void PlayerClient::ChoicesChanged(const ui::PlayerSettings& choices) {
  // A name given with --name stays in use (and out of the file) until one is typed here.
  if (choices.name != shownName_) {
    shownName_ = choices.name;
    prefs_.name = choices.name;
    net_->settings().displayName =
        choices.name.empty() ? std::nullopt : std::optional<std::string>(choices.name);
  }
  prefs_.volume = choices.volume;
  prefs_.muted = choices.muted;
  prefs_.field_detail = kFieldDetails[static_cast<size_t>(choices.fieldDetail)];
  prefs_.frame_counter = choices.frameCounter;
  ApplyChoices(choices);
  SavePreferencesOrWarn();
}

void PlayerClient::CountFrames(double wallSeconds) {
  const uint64_t drawn = window_->redraws().drawn();
  // A window opened again counts from nought.
  if (countSince_ < 0.0 || drawn < drawnAtCount_) {
    countSince_ = wallSeconds;
    drawnAtCount_ = drawn;
    return;
  }
  const double seconds = wallSeconds - countSince_;
  if (seconds < 1.0) return;
  if (ui::SettingsBinding* binding = ui::SettingsBinding::Of(*world_)) {
    binding->ReportFrameRate(static_cast<int>(std::lround(static_cast<double>(drawn - drawnAtCount_) / seconds)));
  }
  countSince_ = wallSeconds;
  drawnAtCount_ = drawn;
}

PlayerClient::~PlayerClient() {
  if (world_) {
    engine::World::Scope scope(*world_);
    if (net_ != nullptr && net_->IsListening()) net_->Shutdown();
  }
  sound_.reset();
  world_.reset();
}

bool PlayerClient::ReopenWindow(std::string* error) {
  window_.reset();
  window_ = ClientWindow::Open(windowOptions_, error);
  return window_ != nullptr;
}

bool PlayerClient::Frame(double wallSeconds, bool draw) {
  if (!window_) return false;
  const auto began = std::chrono::steady_clock::now();
  engine::World::Scope scope(*world_);
  // A frame drawn between two steps leaves the pointer samples it pumped untaken. They wait for
  // the next step rather than go as leftovers of the pump: a quick click (press and release in one
  // pump) would vanish whenever the display runs ahead of the game's steps.
  engine::InputState& input = world_->input();
  std::vector<engine::PointerEvent> waiting;
  if (!lastFrameStepped_) waiting = input.TakePointerEvents();
  const render::PumpResult events = window_->Pump(*world_);
  if (events.quit) return false;
  sound_->SetHidden(events.hidden || !draw);
  if (!waiting.empty()) {
    for (const engine::PointerEvent& e : input.TakePointerEvents()) waiting.push_back(e);
    for (const engine::PointerEvent& e : waiting) input.PushPointer(e);
  }

  if (stepOffset_ < 0.0) stepOffset_ = wallSeconds;
  const auto due = static_cast<uint64_t>((wallSeconds - stepOffset_) * speed_ / kStep);
  const int maxSteps = std::max(kMaxStepsPerFrame, static_cast<int>(std::ceil(speed_ * kMaxStepsPerFrame)));
  int steps = 0;
  while (steps_ < due && steps < maxSteps) {
    world_->Step(static_cast<float>(kStep));
    ++steps_;
    ++steps;
  }
  lastFrameStepped_ = steps > 0;
  if (steps_ < due) {
    // Too far behind: forget the frames that were not run rather than rushing them.
    stepOffset_ += static_cast<double>(due - steps_) * kStep / speed_;
  }
  // The frame shows the moment the wall clock has reached, a part of the way to the next step.
  const double ahead = (wallSeconds - stepOffset_) * speed_ / kStep - static_cast<double>(steps_);
  world_->Service<engine::MotionHistory>().SetLead(std::clamp(ahead, 0.0, 1.0) * kStep);
  // A match moves by itself; the menus are drawn again only when they change. A hidden page
  // draws nothing.
  lastFrameDrawn_ = draw && window_->DrawIfChanged(*world_, events, net_->IsListening(), wallSeconds);
  if (lastFrameDrawn_) {
    frameTimes_.Add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count());
  }
  CountFrames(wallSeconds);
  return true;
}

uint64_t PlayerClient::Run(const std::atomic<bool>& stop, const std::function<bool()>& afterFrame) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t frames = 0;
  auto next = start;
  while (!stop.load(std::memory_order_relaxed)) {
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (!Frame(wall)) break;
    ++frames;
    if (afterFrame && !afterFrame()) break;
    // A frame left out has nothing to wait for but the next step.
    const double pause = lastFrameDrawn_ ? 1.0 / kFrameCap : kStep;
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(pause));
    if (window_->vsync() || !lastFrameDrawn_) std::this_thread::sleep_until(next);
    if (Clock::now() > next) next = Clock::now();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  engine::World::Scope scope(*world_);
  engine::Log::Info("{} frames drawn, {} left out in {:.1f} s; a drawn frame took {:.2f} ms (median), {:.2f} ms (p95)",
                    window_->redraws().drawn(), window_->redraws().skipped(), seconds, frameTimes_.Percentile(50),
                    frameTimes_.Percentile(95));
  return frames;
}

}  // namespace skiprock::app
