#pragma once
// A spectator's camera: it follows the leading player's base until the spectator drags the field,
// which pans it (F follows again); the mouse wheel zooms between a close look and the whole field.
#include "platform/engine/input.h"
#include "platform/engine/math.h"
#include "platform/uitk/pointer_handler.h"

namespace skiprock::engine {
class World;
}
namespace skiprock::game {
class GameManager;
}

namespace skiprock::ui {

class SpectatorCamera : public uitk::PointerHandler {
 public:
  /// Half the visible height, in world units, that the wheel zooms between.
  static constexpr float kClosest = 8.0f;
  static constexpr float kWholeField = 42.0f;
  /// How far the camera closes on the leader per frame.
  static constexpr float kFollowFactor = 0.1f;

  /// Once a frame while watching: F, the wheel, the drag since the last frame, then the following.
  void Update(game::GameManager& gm, engine::World& world, engine::Vec2 windowPixels);

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnDrag(const uitk::PointerEventData& event) override;

  bool following = true;

 private:
  engine::Vec2 lastDrag_{};
  /// Window pixels dragged since the last Update (y downward).
  engine::Vec2 dragged_{};
  engine::KeyPressReader keys_;
};

}  // namespace skiprock::ui
