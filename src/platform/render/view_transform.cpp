/*
 * Works out the scale and centre of a view, either to fit a given world rectangle or to follow the
 * main camera.
 */
#include "platform/render/view_transform.h"

#include <algorithm>

#include "platform/engine/motion_history.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"

namespace skiprock::render {

ViewTransform ViewTransform::Framing(engine::Vec2 centre, engine::Vec2 worldSize, engine::Vec2 targetSize) {
  // The smaller scale wins, so the whole rectangle is visible. A 20 x 10 world on 800 x 600 gets
  // 40 pixels per unit and shows 15 units in height.
  const float ppu = std::min(targetSize.x / std::max(worldSize.x, 1e-3f), targetSize.y / std::max(worldSize.y, 1e-3f));
  return {centre, ppu, targetSize};
}

ViewTransform MainCameraView(const engine::World& world, engine::Vec2 targetSize, float zoom,
                             const engine::MotionHistory* motion) {
  float halfHeight = 20.0f;  // a fresh camera's height
  engine::Vec2 centre{};
  if (engine::GameObject* camera = world.mainCamera()) {
    centre =
        (motion != nullptr ? motion->DrawnPosition(*camera).value_or(camera->position()) : camera->position()).xy();
    if (auto* c = camera->GetComponent<engine::Camera>()) halfHeight = c->orthographicSize;
  }
  halfHeight /= std::clamp(zoom, 0.1f, 10.0f);
  // Half-height 20 at zoom 2 becomes 10, so 720 pixels give 36 per unit.
  return {centre, targetSize.y / (2.0f * std::max(halfHeight, 1e-3f)), targetSize};
}

}  // namespace skiprock::render
