/*
 * Plays one seat by turning the match state into stick and key input, frame by frame. Update takes
 * a fresh View through Look, then hands it to Fire and Wander, which run independent timers but
 * draw from one random source, so their order is part of what makes a seed repeatable. Fire
 * alternates between holding the stick and pausing, while Wander keeps a destination until it is
 * reached, blocked or replaced. When Look finds nothing to play, LetGo drops the controls. The
 * level functions at the end only supply the numbers.
 */
#include "bot/bot_pilot.h"

#include <algorithm>
#include <cmath>

#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "game/rules/game_config.h"
#include "game/rules/util.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/world.h"

namespace skiprock::bot {
namespace {

/// A key is held for a direction whose component passes this (about 22.5 degrees off the axis).
constexpr float kKeyThreshold = 0.38f;
/// Closer than this to its destination, the base has arrived.
constexpr float kArrived = 0.1f;
/// Status bytes from this value on mark creep bricks (hit points + 100).
constexpr uint8_t kCreepStatus = 100;

// Brick i and status i describe the same cell; the index is not checked here, so callers keep it
// below the smaller of the two counts.
engine::Vec2 BrickPosition(game::GameManager& manager, int index) {
  return manager.Bricks()[static_cast<size_t>(index)]->gameObject().position().xy();
}

}  // namespace

BotPilot::BotPilot(uint64_t seed, BotStyle style) : style_(style), random_(seed) {}

void BotPilot::Update(float dt) {
  const std::optional<View> view = Look();
  if (!view) {
    LetGo();
    return;
  }
  Fire(*view, dt);
  Wander(*view, dt);
}

void BotPilot::OnDisable() { LetGo(); }

// Fills a View only when its pointers are non-null, the id is not negative and both brick lists
// have entries; the choosers rely on this and do not check again.
std::optional<BotPilot::View> BotPilot::Look() const {
  game::GameManager* manager = game::GameManager::Instance();
  if (manager == nullptr || manager->GameStatus != game::GameStatus::Playing) return std::nullopt;
  game::Player* player = manager->OwnerPlayer;
  game::BattleMap* map = manager->BattleMap;
  if (player == nullptr || map == nullptr || player->PlayerId() < 0) return std::nullopt;
  if (map->_bricksStatus.Count() == 0 || manager->Bricks().empty()) return std::nullopt;
  return View{manager, player, map, player->PlayerId(), player->gameObject().position().xy()};
}

// ---------------------------------------------------------------- firing

void BotPilot::Fire(const View& view, float dt) {
  // With holdFramesLeft_ at 1 the release comes on the next Update; at 3, on the third.
  if (holdFramesLeft_ > 0) {
    // Letting go is what launches: the controller fires, along the held aim, on the frame it sees the release.
    if (--holdFramesLeft_ == 0) {
      fire_.Release();
      ++releases_;
      firePause_ = random_.Range(style_.minFirePause, style_.maxFirePause);
    }
    return;
  }
  // The pause keeps running down while energy is short, so the shot follows as soon as there is
  // enough.
  firePause_ -= dt;
  if (firePause_ > 0.0f) return;
  if (view.player->energy.Value() < view.manager->GetCurBallConsume()) return;
  if (view.player->BallCount() >= game::GameConfig::MaxPlayerBall) return;

  const std::optional<engine::Vec2> target = ChooseTarget(view);
  const engine::Vec2 dir = target ? (*target - view.base).Normalized() : engine::Vec2{};
  if (dir == engine::Vec2{}) {
    // Without a target, or with one exactly at the base, wait briefly instead of sampling bricks
    // again next frame.
    firePause_ = style_.minFirePause;
    return;
  }
  fire_.Press(style_.aimError > 0.0f ? game::Rotate(dir, random_.Range(-style_.aimError, style_.aimError)) : dir);
  // The upper bound is exclusive, hence the + 1: the default style holds for 1, 2 or 3 frames.
  holdFramesLeft_ = random_.Range(style_.minHoldFrames, style_.maxHoldFrames + 1);
}

// Picks a random rival base at times, else the lowest-scoring brick of a random sample. Returns
// nothing when the samples hit only own bricks.
std::optional<engine::Vec2> BotPilot::ChooseTarget(const View& view) {
  if (random_.Value() < style_.baseAttackChance) {
    std::vector<engine::Vec2> rivals;
    for (const auto& [clientId, other] : view.manager->PlayersDic()) {
      if (other != nullptr && other != view.player && other->PlayerId() >= 0)
        rivals.push_back(other->gameObject().position().xy());
    }
    if (!rivals.empty()) return rivals[static_cast<size_t>(random_.Range(0, static_cast<int>(rivals.size())))];
  }

  // Status 0 is neutral, so owners are stored as index + 1: player 0 owns bricks with status 1.
  const auto own = static_cast<uint8_t>(view.playerIndex + 1);
  const int count = std::min(view.map->_bricksStatus.Count(), static_cast<int>(view.manager->Bricks().size()));
  std::optional<engine::Vec2> best;
  float bestScore = 0.0f;
  for (int i = 0; i < style_.targetSamples; ++i) {
    const int index = random_.Range(0, count);
    const uint8_t status = view.map->_bricksStatus[index];
    if (status == own) continue;
    const engine::Vec2 position = BrickPosition(*view.manager, index);
    // Taking a rival's brick is worth more than a neutral one; creep only costs the ball hit points.
    const float weight = status >= kCreepStatus ? 1.5f : (status == 0 ? 1.0f : 0.8f);
    // Lower wins: a rival's brick 4 away scores 3.2 and beats a neutral one 3.5 away, while creep
    // 3 away scores 4.5.
    const float score = (position - view.base).Magnitude() * weight;
    if (!best || score < bestScore) {
      best = position;
      bestScore = score;
    }
  }
  return best;
}

// ---------------------------------------------------------------- moving

void BotPilot::Wander(const View& view, float dt) {
  wanderPause_ -= dt;
  if (wanderPause_ <= 0.0f) {
    wanderPause_ = random_.Range(style_.minWanderPause, style_.maxWanderPause);
    // A new choice replaces a walk still under way, and losing the chance roll means standing
    // still until the next one.
    destination_.reset();
    if (random_.Value() < style_.wanderChance) destination_ = ChooseDestination(view);
  }
  if (destination_) {
    const engine::Vec2 gap = *destination_ - view.base;
    if (gap.Magnitude() < kArrived || !Push(view, gap.Normalized(), dt)) destination_.reset();
  }
  // Checked after the push, so arriving or being blocked lets go of the controls in the same
  // frame.
  if (!destination_) {
    move_.Release();
    if (style_.useKeys) SetKeys(false, false, false, false);
  }
}

bool BotPilot::Push(const View& view, engine::Vec2 dir, float dt) {
  const float reach = style_.moveSpeed * dt;
  if (style_.useKeys) {
    const bool w = dir.y > kKeyThreshold, s = dir.y < -kKeyThreshold;
    const bool a = dir.x<-kKeyThreshold, d = dir.x> kKeyThreshold;
    // Keys give only eight directions, so the look-ahead tests where the keys lead, not dir:
    // (0.95, 0.31) holds D alone and tests straight right.
    const engine::Vec2 keys{(d ? 1.0f : 0.0f) - (a ? 1.0f : 0.0f), (w ? 1.0f : 0.0f) - (s ? 1.0f : 0.0f)};
    if (keys == engine::Vec2{} || !view.manager->BaseMayStandAt(view.base + keys * reach, view.playerIndex))
      return false;
    SetKeys(w, a, s, d);
  } else {
    if (!view.manager->BaseMayStandAt(view.base + dir * reach, view.playerIndex)) return false;
    move_.Press(dir);
  }
  ++movingFrames_;
  return true;
}

std::optional<engine::Vec2> BotPilot::ChooseDestination(const View& view) {
  const auto own = static_cast<uint8_t>(view.playerIndex + 1);
  const int count = std::min(view.map->_bricksStatus.Count(), static_cast<int>(view.manager->Bricks().size()));
  const float radius = style_.wanderRadius;
  // One pass, keeping each qualifying cell with equal chance (reservoir sampling).
  std::optional<engine::Vec2> chosen;
  int seen = 0;
  for (int i = 0; i < count; ++i) {
    if (view.map->_bricksStatus[i] != own) continue;
    const engine::Vec2 position = BrickPosition(*view.manager, i);
    if ((position - view.base).SqrMagnitude() > radius * radius) continue;
    // The first cell is always taken, the second replaces it with chance 1/2, the third with 1/3,
    // leaving each of three at 1/3.
    if (random_.Range(0, ++seen) == 0) chosen = position;
  }
  return chosen;
}

// ---------------------------------------------------------------- controls

void BotPilot::LetGo() {
  move_.Release();
  fire_.Release();
  holdFramesLeft_ = 0;
  destination_.reset();
  if (style_.useKeys) SetKeys(false, false, false, false);
}

// Writes all four keys in the world's shared input, so callers do this only when the style uses
// keys.
void BotPilot::SetKeys(bool w, bool a, bool s, bool d) {
  engine::InputState& input = world().input();
  input.SetKey(engine::Key::W, w);
  input.SetKey(engine::Key::A, a);
  input.SetKey(engine::Key::S, s);
  input.SetKey(engine::Key::D, d);
}

// ---------------------------------------------------------------- levels

std::optional<BotLevel> ParseBotLevel(std::string_view text) {
  if (text == "easy") return BotLevel::Easy;
  if (text == "normal") return BotLevel::Normal;
  if (text == "hard") return BotLevel::Hard;
  return std::nullopt;
}

std::string_view BotLevelName(BotLevel level) {
  switch (level) {
    case BotLevel::Easy: return "easy";
    case BotLevel::Normal: return "normal";
    case BotLevel::Hard: return "hard";
  }
  // Reached only by a value outside the enum.
  return "normal";
}

BotStyle StyleFor(BotLevel level) {
  BotStyle style;
  switch (level) {
    case BotLevel::Easy:
      style.targetSamples = 4;
      style.baseAttackChance = 0.02f;
      // Energy allows a ball every 2 s; an easy bot waits longer than that.
      style.minFirePause = 3.0f;
      style.maxFirePause = 5.0f;
      style.aimError = 35.0f;
      style.wanderChance = 0.3f;
      break;
    case BotLevel::Normal: break;
    case BotLevel::Hard:
      // Twice the default sample makes a close, low-scoring brick likelier to be found.
      style.targetSamples = 48;
      style.baseAttackChance = 0.25f;
      style.minFirePause = 0.08f;
      style.maxFirePause = 0.3f;
      break;
  }
  return style;
}

}  // namespace skiprock::bot
