/*
 * Turns pointer events, the wheel, the F key and jump requests into the place and zoom of the
 * world's main camera. The pointer handlers and JumpTo only store what was asked; Update applies
 * it and resets it. Zoom comes first, so that panning and the field's limits use the new size. A
 * jump wins over a drag, and a drag over following the leader.
 */
#include "ui/watch_camera.h"

#include <algorithm>
#include <cmath>

#include "game/map/brick.h"
#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::ui {

namespace {

/// Room around the outermost brick centres: half a brick and the wall beyond it.
constexpr float kFieldMargin = 1.5f;

std::optional<FieldBox> BoxOf(game::GameManager& gm) {
  const std::vector<game::Brick*>& bricks = gm.Bricks();
  if (bricks.empty()) return std::nullopt;
  // Starts inside out so that the first brick sets both corners. If every pointer is null it stays
  // that way, which the test after the loop detects.
  FieldBox box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
  for (const game::Brick* brick : bricks) {
    if (brick == nullptr) continue;
    const engine::Vec3 p = brick->gameObject().position();
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
  }
  if (box.min.x > box.max.x) return std::nullopt;
  box.min = {box.min.x - kFieldMargin, box.min.y - kFieldMargin};
  box.max = {box.max.x + kFieldMargin, box.max.y + kFieldMargin};
  return box;
}

float KeepOnAxis(float at, float half, float lo, float hi) {
  // On an axis from 0 to 20, a half of 12 gives the middle, 10; a half of 6 limits the centre to
  // 6..14, so 2 becomes 6. This branch also keeps the clamp's lower bound below its upper one.
  if (hi - lo <= 2.0f * half) return (lo + hi) * 0.5f;
  return std::clamp(at, lo + half, hi - half);
}

}  // namespace

engine::Vec2 KeepOnField(engine::Vec2 at, engine::Vec2 half, const FieldBox& box) {
  return {KeepOnAxis(at.x, half.x, box.min.x, box.max.x), KeepOnAxis(at.y, half.y, box.min.y, box.max.y)};
}

void WatchCamera::OnPointerDown(const uitk::PointerEventData& event) { held_[event.pointerId] = event.position; }

void WatchCamera::OnDrag(const uitk::PointerEventData& event) {
  auto it = held_.find(event.pointerId);
  if (it == held_.end()) return;
  if (held_.size() >= 2) {
    // Two fingers: the change of the distance between the first two zooms; nothing pans.
    auto other = held_.begin();
    if (other == it) ++other;
    const float before = (it->second - other->second).Magnitude();
    const float after = (event.position - other->second).Magnitude();
    // Ratios multiply up between updates: fingers going from 100 to 150 pixels apart give 1.5.
    // Distances of a pixel or less are skipped, as they would make the ratio explode or vanish.
    if (before > 1.0f && after > 1.0f) pinched_ *= after / before;
  } else {
    dragged_ = dragged_ + (event.position - it->second);
  }
  // Also stored during a pinch, so that when one finger lifts, the other pans from where it is now
  // and the view does not leap.
  it->second = event.position;
}

void WatchCamera::OnPointerUp(const uitk::PointerEventData& event) { held_.erase(event.pointerId); }

void WatchCamera::JumpTo(engine::Vec2 world) { jump_ = world; }

void WatchCamera::Update(game::GameManager& gm, engine::World& world, engine::Vec2 windowPixels) {
  engine::GameObject* object = world.mainCamera();
  if (object == nullptr) return;
  engine::InputState& input = world.input();
  if (keys_.Take(input, engine::Key::F) > 0) following = !following;
  auto* camera = object->GetComponent<engine::Camera>();
  const float wheel = input.TakeWheel();
  if (camera != nullptr && (wheel != 0.0f || pinched_ != 1.0f)) {
    // A smaller size is a closer view: from 20, one wheel unit gives 17, and a pinch of 2 gives
    // 10.
    camera->orthographicSize =
        std::clamp(camera->orthographicSize * std::pow(0.85f, wheel) / pinched_, kClosest, kWholeField);
  }
  pinched_ = 1.0f;
  engine::Vec3 at = object->position();
  if (jump_) {
    following = false;
    at.x = jump_->x;
    at.y = jump_->y;
    jump_.reset();
  } else if (dragged_.x != 0.0f || dragged_.y != 0.0f) {
    // A drag takes the field along under the pointer; the camera stays where it is left.
    following = false;
    // The size is half the visible height, so 20 in a window 800 pixels high makes 0.05 units per
    // pixel.
    const float unitsPerPixel =
        camera != nullptr && windowPixels.y > 0.0f ? 2.0f * camera->orthographicSize / windowPixels.y : 0.05f;
    // The camera moves against the drag. The signs differ because window y runs downward and world
    // y upward.
    at.x -= dragged_.x * unitsPerPixel;
    at.y += dragged_.y * unitsPerPixel;
  } else if (following) {
    if (const game::Player* leader = gm.LeadingPlayer()) {
      const engine::Vec3 target = leader->gameObject().position();
      at.x += kFollowFactor * (target.x - at.x);
      at.y += kFollowFactor * (target.y - at.y);
    }
  }
  dragged_ = {};
  if (camera != nullptr && windowPixels.x > 0.0f && windowPixels.y > 0.0f) {
    if (const std::optional<FieldBox> box = BoxOf(gm)) {
      const float half = camera->orthographicSize;
      const engine::Vec2 kept = KeepOnField({at.x, at.y}, {half * windowPixels.x / windowPixels.y, half}, *box);
      at.x = kept.x;
      at.y = kept.y;
    }
  }
  object->SetPosition(at);
}

}  // namespace skiprock::ui
