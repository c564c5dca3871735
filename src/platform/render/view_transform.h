#pragma once
// The mapping between world units (x right, y up) and a drawing target's pixels (x right, y down)
// that an orthographic camera makes: the camera's point sits at the middle of the target.
#include "platform/engine/math.h"

namespace skiprock::engine {
class MotionHistory;
class World;
}

namespace skiprock::render {

struct ViewTransform {
  engine::Vec2 centre;  ///< world point at the middle of the target
  float pixelsPerUnit = 1.0f;
  engine::Vec2 targetSize;  ///< pixels

  engine::Vec2 ToScreen(engine::Vec2 world) const {
    return {(world.x - centre.x) * pixelsPerUnit + targetSize.x * 0.5f,
            targetSize.y * 0.5f - (world.y - centre.y) * pixelsPerUnit};
  }
  engine::Vec2 ToWorld(engine::Vec2 screen) const {
    return {(screen.x - targetSize.x * 0.5f) / pixelsPerUnit + centre.x,
            (targetSize.y * 0.5f - screen.y) / pixelsPerUnit + centre.y};
  }
  /// The world rectangle the target shows: lower-left and upper-right corners.
  engine::Vec2 WorldMin() const { return ToWorld({0.0f, targetSize.y}); }
  engine::Vec2 WorldMax() const { return ToWorld({targetSize.x, 0.0f}); }

  /// A view of `worldSize` (width and height in world units) centred on `centre`, filling `targetSize`.
  static ViewTransform Framing(engine::Vec2 centre, engine::Vec2 worldSize, engine::Vec2 targetSize);
};

/// The view of the world's main camera on a target: the camera shows `2 * orthographicSize / zoom`
/// world units from top to bottom. Without a main camera, the origin at the default height. With
/// `motion`, the camera stands where the history draws it between the world's steps.
ViewTransform MainCameraView(const engine::World& world, engine::Vec2 targetSize, float zoom,
                             const engine::MotionHistory* motion = nullptr);

}  // namespace skiprock::render
