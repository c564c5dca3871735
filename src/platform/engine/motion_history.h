#pragma once
// Where the moving pictures of a world are drawn between its steps. The world moves things in
// steps: a ball in fixed physics ticks (50 a second), a base or the camera once per frame step,
// a base that another player moves whenever one of its positions arrives. A window draws at its
// own moments; drawn where each thing last stood, a ball holds still for a frame now and then and
// jumps the next. The history keeps the last few places of everything drawn that moves, stamped
// with the moment each belongs to, and answers where a thing was a short fixed delay before the
// moment of drawing, interpolated between the two places around it:
//   - moved in fixed ticks: a tick and a frame step behind (the last two ticks bracket it);
//   - moved in frame steps: one frame step behind;
//   - moved by positions received (`Received`): two intervals between arrivals behind, so an
//     arrival a step late still finds the next place there.
// A thing that appears (made, or switched on) shows once a fixed tick has sampled it: at once
// when it stands still, and when it moves in ticks once the moment drawn reaches its start, so
// that a ball does not stand at its launch for two frames before it sets off; a jump longer than
// kJump (a ball handed out again, a base put back) is drawn as a jump at its moment, not as a
// slide. Nothing here changes the world: the objects stay where the simulation put them. A
// window's world makes one (the renderer asks for it); a world without a window never does.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/motion_trail.h"
#include "platform/engine/object_id.h"
#include "platform/engine/world_system.h"

namespace skiprock::engine {

class GameObject;
class World;

class MotionHistory : public WorldSystem {
 public:
  /// A longer move between two samples is a jump, drawn as one rather than as a slide.
  static constexpr float kJump = 3.0f;
  /// The interval between two positions received that is assumed until some have arrived (the
  /// server's default sending rate), and the bounds of its estimate.
  static constexpr double kReceivedInterval = 1.0 / 30.0;
  static constexpr double kMinReceivedInterval = 1.0 / 120.0;
  static constexpr double kMaxReceivedInterval = 0.1;

  /// Samples from the next frame step on. Made after the networking layer and the physics world,
  /// so that it sees what arrived and where a tick moved the bodies.
  explicit MotionHistory(World& world);
  ~MotionHistory() override;
  MotionHistory(const MotionHistory&) = delete;
  MotionHistory& operator=(const MotionHistory&) = delete;

  /// How far the moment being drawn is past the world's last step, in game seconds (0 to one
  /// step): how far the frame loop's clock has run on towards the next step.
  void SetLead(double gameSeconds);
  /// A position of `object` that whoever moves it sent (`previous`: where it stood before). From
  /// then on the object, and everything under it, is drawn along these positions.
  void Received(const GameObject& object, Vec3 previous, Vec3 position);
  /// Where `object` (a moving picture's object, or the camera) is drawn now; nothing while it has
  /// only just appeared (see above; also when switched on after the last step began); where it
  /// stands before the history has sampled anything.
  std::optional<Vec3> DrawnPosition(const GameObject& object) const;

  void BeginFrame(float dt) override;
  void FixedStep(float dt) override;
  void EndFrame(float dt) override;

 private:
  struct Tracked {
    MotionTrail trail;
    uint64_t lastPass = 0;
    bool movesInTicks = false;  ///< moved by a fixed tick at least once since it was last reset
    bool tickSeen = false;      ///< a fixed tick has sampled it since it was last reset
  };
  struct ReceivedPath {
    MotionTrail trail;
    double interval = kReceivedInterval;
    double lastArrival = 0.0;
  };

  /// The three points of a frame step at which things are sampled.
  enum class Pass { Arrivals, Tick, Step };
  /// Samples every moving picture's object and the main camera at `stamp`.
  void Sample(double stamp, Pass pass);
  /// The objects of the pictures and labels that may move, and the camera: found once a frame
  /// step, at its first pass (what the arrivals made is there by then).
  void FindMovers();
  void Visit(const GameObject& object, double stamp, Pass pass);
  void Prune();
  double Present() const { return stepAt_ + lead_; }

  World& world_;
  std::unordered_map<ObjectId, Tracked> tracked_;
  std::unordered_map<ObjectId, ReceivedPath> received_;
  std::vector<ObjectId> movers_;
  uint64_t pass_ = 0;
  /// The history's own clock (game seconds, in double: a float clock hours into a session
  /// resolves too coarsely to interpolate): the end of the last frame step, and of the last tick.
  double stepAt_ = 0.0;
  double tickAt_ = 0.0;
  double step_ = 1.0 / 60.0;
  double lead_ = 0.0;
};

}  // namespace skiprock::engine
