/*
 * Gathers pointer drags between frames and turns them, with the F key and the wheel, into one
 * camera move per frame. The pointer events only add to dragged_; Update spends it and sets it
 * back to zero.
 */
#include "ui/spectator_camera.h"

#include <algorithm>
#include <cmath>

#include "game/match/game_manager.h"
#include "game/player/player.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::ui {

// Without this the first drag step would be measured from where the previous drag ended.
void SpectatorCamera::OnPointerDown(const uitk::PointerEventData& event) { lastDrag_ = event.position; }

void SpectatorCamera::OnDrag(const uitk::PointerEventData& event) {
  dragged_ = dragged_ + (event.position - lastDrag_);
  lastDrag_ = event.position;
}

void SpectatorCamera::Update(game::GameManager& gm, engine::World& world, engine::Vec2 windowPixels) {
  engine::GameObject* object = world.mainCamera();
  if (object == nullptr) return;
  engine::InputState& input = world.input();
  if (keys_.Take(input, engine::Key::F) > 0) following = !following;
  auto* camera = object->GetComponent<engine::Camera>();
  if (const float wheel = input.TakeWheel(); camera != nullptr && wheel != 0.0f) {
    // One step of wheel takes a size of 20 to 17; one step back takes it to about 23.5.
    camera->orthographicSize = std::clamp(camera->orthographicSize * std::pow(0.85f, wheel), kClosest, kWholeField);
  }
  engine::Vec3 at = object->position();
  if (dragged_.x != 0.0f || dragged_.y != 0.0f) {
    // A drag takes the field along under the pointer; the camera stays where it is left.
    following = false;
    // With a size of 20 in a window 1000 pixels high, a pixel is 0.04 units.
    const float unitsPerPixel =
        camera != nullptr && windowPixels.y > 0.0f ? 2.0f * camera->orthographicSize / windowPixels.y : 0.05f;
    // The camera moves against the drag; y has the other sign because window y grows downward.
    at.x -= dragged_.x * unitsPerPixel;
    at.y += dragged_.y * unitsPerPixel;
    dragged_ = {};
  } else if (following) {
    if (const game::Player* leader = gm.LeadingPlayer()) {
      const engine::Vec3 target = leader->gameObject().position();
      // A tenth of the remaining distance each frame: 10 units away becomes 9, then 8.1.
      at.x += kFollowFactor * (target.x - at.x);
      at.y += kFollowFactor * (target.y - at.y);
    }
  }
  object->SetPosition(at);
}

}  // namespace skiprock::ui
