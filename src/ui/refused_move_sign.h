#pragma once
// The small sign a base gives when a move is refused (the cell ahead is another player's, or the
// field's edge): a red ring that snaps in round the base and fades, so a player who pushes against
// a border sees why the base stands still. The controller shows it at most every kEvery seconds
// while the push goes on.
#include "platform/engine/object_id.h"
#include "ui/base_ring.h"

namespace skiprock::ui {

class RefusedMoveSign : public BaseRing {
 public:
  static constexpr float kSeconds = 0.35f;
  static constexpr float kEvery = 0.6f;

  /// Shows the sign on the player object `base`. Only a world with screens shows it (a bot's
  /// world has none).
  static void ShowOn(engine::World& world, engine::ObjectId base);

  void Update(float dt) override;
};

}  // namespace skiprock::ui
