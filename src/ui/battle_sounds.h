#pragma once
// The sounds a match makes on the battle view, read off the match each frame: a launch when the
// local player's ball count grows (its own shots and auto-fire, as the server accepted them), a
// capture when its share of the field grows (the mixer spaces them, so a storm stays a texture),
// and a tick for each of the last ten seconds. Buffs and the end have their own places (the
// player's buff call, the end dialog).
namespace skiprock::game {
class GameManager;
}

namespace skiprock::ui {

class BattleSounds {
 public:
  static constexpr const char* kLaunch = "launch";
  static constexpr const char* kCapture = "capture";
  static constexpr const char* kCountdown = "countdown";
  /// The last seconds that tick.
  static constexpr int kCountdownSeconds = 10;

  /// Called every frame the battle view shows a match.
  void Update(const game::GameManager& gm);
  /// A new match: nothing seen yet (the first frame only looks).
  void Reset() { *this = BattleSounds(); }

 private:
  int balls_ = -1;
  int bricks_ = -1;
  int remaining_ = -1;
};

}  // namespace skiprock::ui
