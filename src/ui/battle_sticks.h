#pragma once
// The battle screen's two on-screen sticks, which the input controller reads:
//
//   movement   a floating stick in the left half: the finger lands anywhere there and the stick
//              appears under it (an FTCDelta placing an FTCJoystick); at rest it waits in the
//              lower-left corner and shows the W, A, S, D keys through key simulation
//   fire       a fixed stick in the lower-right corner with a thumb and a direction indicator;
//              held out it aims, let go it fires (see UIPlayer)
//
// The elements go under the battle view, below everything else it holds, so the HUD's buttons
// stay on top of the touch area. The controls sit on scene objects under the controller's object:
// they sleep with it between matches and let go of any finger when it is switched off.
#include <string>

#include "platform/engine/input_axes.h"
#include "platform/engine/math.h"

namespace skiprock::engine {
class GameObject;
}
namespace skiprock::uitk {
class Node;
}
namespace skiprock::touch {
class FTCDelta;
class FTCJoystick;
}  // namespace skiprock::touch

namespace skiprock::ui {

class UIPlayer;

struct BattleSticksOptions {
  /// The input axes the movement stick follows while no finger holds it.
  std::string axisX = engine::InputAxes::kHorizontal;
  std::string axisY = engine::InputAxes::kVertical;
};

/// Sizes in design units (1920 x 1080): a thumb's width and more on a phone held sideways, 200
/// pixels across at 1280 x 720. The resting movement stick stays clear of the ranking panel above it.
struct BattleSticksLayout {
  static constexpr float kStick = 300.0f;
  static constexpr float kThumb = 140.0f;
  /// From the window's edges to a resting stick's ring.
  static constexpr float kMargin = 50.0f;
  /// The floating stick's centre stays this far inside the left half, so its ring stays on screen.
  static constexpr float kPlacementInset = kStick * 0.5f + 10.0f;
  /// The movement stick's centre at rest, from its corner.
  static constexpr float kRestFromCorner = kMargin + kStick * 0.5f;
  /// The fire stick sits further in, so its thumb held fully out still shows whole.
  static constexpr float kFireFromCorner = kThumb * 0.5f + kStick * 0.5f + 10.0f;
};

class BattleSticks {
 public:
  /// Builds the elements under `view` and the controls under `owner`.
  static BattleSticks Build(uitk::Node& view, engine::GameObject& owner, const BattleSticksOptions& options = {});

  /// Makes the controller read these sticks.
  void Drive(UIPlayer& controller) const;

  uitk::Node* layer = nullptr;
  touch::FTCDelta* moveArea = nullptr;
  touch::FTCJoystick* move = nullptr;
  touch::FTCJoystick* fire = nullptr;
};

}  // namespace skiprock::ui
