#pragma once
// A headless player. It plays only through the controls a person has: it pushes the movement
// stick or holds the W, A, S, D keys, and it holds the fire stick out towards a target and lets
// it go. The input controller reads those controls as it reads a person's, so every move and
// every launch takes the ordinary client path.
//
// Strategy: fire at neutral or other players' bricks near the base (now and then at another
// player's base) whenever there is energy for a ball, and wander between the player's own cells.
// Every choice comes from the pilot's own seeded random source and is timed in game time, so a
// bot plays the same way at any speed factor.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/random.h"
#include "touch/joystick_input.h"

namespace skiprock::game {
class BattleMap;
class GameManager;
class Player;
}  // namespace skiprock::game

namespace skiprock::bot {

/// How a pilot behaves; the defaults play a plausible match.
struct BotStyle {
  /// Move with the keys instead of the movement stick.
  bool useKeys = false;
  /// Bricks looked at when choosing a target.
  int targetSamples = 24;
  /// Chance that a shot goes at another player's base instead of a brick.
  float baseAttackChance = 0.15f;
  /// Frames the fire stick stays held out before it is let go (drawn in this range).
  int minHoldFrames = 1;
  int maxHoldFrames = 3;
  /// Game seconds between a release and the next press (drawn in this range).
  float minFirePause = 0.15f;
  float maxFirePause = 0.6f;
  /// Game seconds between choices of where to walk (drawn in this range).
  float minWanderPause = 1.0f;
  float maxWanderPause = 4.0f;
  /// Chance that a wander choice picks a destination rather than standing still.
  float wanderChance = 0.6f;
  /// Own cells farther than this from the base are not chosen as destinations.
  float wanderRadius = 6.0f;
  /// How far the controller moves the base per second at full deflection; the pilot looks one
  /// frame ahead with it before it pushes.
  float moveSpeed = 5.0f;
  /// Degrees a shot may miss its target by either way (drawn evenly); 0 aims exactly.
  float aimError = 0.0f;
};

/// How hard the bots play: easy aims worse, fires slower and rarely goes for a base; normal is
/// the plain style; hard looks at more bricks, fires faster and goes for bases more often.
enum class BotLevel { Easy, Normal, Hard };

/// "easy", "normal" or "hard"; nothing for any other text.
std::optional<BotLevel> ParseBotLevel(std::string_view text);
std::string_view BotLevelName(BotLevel level);
/// The style of a level, on top of the defaults.
BotStyle StyleFor(BotLevel level);

class BotPilot : public engine::Component {
 public:
  explicit BotPilot(uint64_t seed, BotStyle style = {});

  /// The sticks the input controller reads.
  touch::VirtualJoystick& moveStick() { return move_; }
  touch::VirtualJoystick& fireStick() { return fire_; }

  /// Fire-stick releases so far (each asks the controller for one launch).
  uint64_t releases() const { return releases_; }
  /// Frames in which the pilot pushed the base somewhere.
  uint64_t movingFrames() const { return movingFrames_; }

  void Update(float dt) override;
  void OnDisable() override;

 private:
  struct View {
    game::GameManager* manager;
    game::Player* player;
    game::BattleMap* map;
    int playerIndex;
    engine::Vec2 base;
  };
  std::optional<View> Look() const;
  void Fire(const View& view, float dt);
  void Wander(const View& view, float dt);
  /// Pushes the base one frame towards `dir` when the map lets it go there; false when it does not.
  bool Push(const View& view, engine::Vec2 dir, float dt);
  std::optional<engine::Vec2> ChooseTarget(const View& view);
  std::optional<engine::Vec2> ChooseDestination(const View& view);
  void LetGo();
  void SetKeys(bool w, bool a, bool s, bool d);

  BotStyle style_;
  engine::Random random_;
  touch::VirtualJoystick move_;
  touch::VirtualJoystick fire_;

  int holdFramesLeft_ = 0;
  float firePause_ = 0.0f;
  float wanderPause_ = 0.0f;
  std::optional<engine::Vec2> destination_;

  uint64_t releases_ = 0;
  uint64_t movingFrames_ = 0;
};

}  // namespace skiprock::bot
