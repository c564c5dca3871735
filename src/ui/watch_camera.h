#pragma once
// A spectator's camera: it follows the leading player's base until the spectator drags the field,
// which pans it (F follows again); the mouse wheel or a two-finger pinch zooms between a close look
// and the whole field, and a tap on the mini-map jumps there. The view stays on the field: it goes
// no further past an edge than the field lets it, and a field smaller than the view sits in its
// middle.
#include <map>
#include <optional>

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

/// The world rectangle a field covers: its lower-left and upper-right corners.
struct FieldBox {
  engine::Vec2 min;
  engine::Vec2 max;
};

/// Where a camera showing `half` world units either side of its centre stands, asked to stand at
/// `at`, when the view must stay on `box`.
engine::Vec2 KeepOnField(engine::Vec2 at, engine::Vec2 half, const FieldBox& box);

class WatchCamera : public uitk::PointerHandler {
 public:
  /// Half the visible height, in world units, that the wheel and a pinch zoom between.
  static constexpr float kClosest = 8.0f;
  static constexpr float kWholeField = 42.0f;
  /// How far the camera closes on the leader per frame.
  static constexpr float kFollowFactor = 0.1f;

  /// Once a frame while watching: F, the wheel and the pinch, the drag or the jump since the last
  /// frame, then the following; last, the view is kept on the field.
  void Update(game::GameManager& gm, engine::World& world, engine::Vec2 windowPixels);
  /// Puts the camera over `world` at the next Update, and stops following (a tap on the mini-map).
  void JumpTo(engine::Vec2 world);

  void OnPointerDown(const uitk::PointerEventData& event) override;
  void OnDrag(const uitk::PointerEventData& event) override;
  void OnPointerUp(const uitk::PointerEventData& event) override;

  bool following = true;

 private:
  /// Where each pointer held on the field is now.
  std::map<int, engine::Vec2> held_;
  /// Window pixels dragged since the last Update (y downward).
  engine::Vec2 dragged_{};
  /// How much closer the fingers came since the last Update (>1: they went apart, zoom in).
  float pinched_ = 1.0f;
  std::optional<engine::Vec2> jump_;
  engine::KeyPressReader keys_;
};

}  // namespace skiprock::ui
