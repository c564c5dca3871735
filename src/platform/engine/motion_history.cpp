#include "platform/engine/motion_history.h"

#include <algorithm>

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/presentation_index.h"
#include "platform/engine/world.h"

namespace skiprock::engine {

namespace {
/// Trails of objects no longer seen are dropped this often (in sampling passes).
constexpr uint64_t kPruneEvery = 512;
/// A gap between two positions received longer than this many intervals: the thing stood still.
constexpr double kStillIntervals = 2.0;
/// How much of the difference between when a position arrives and when it was due moves its stamp.
constexpr double kArrivalPull = 0.25;
/// How far behind the moment of drawing a thing moved by positions received is drawn, in intervals.
constexpr double kReceivedDelayIntervals = 2.0;
}  // namespace

MotionHistory::MotionHistory(World& world) : world_(world) { world_.AddSystem(this); }

MotionHistory::~MotionHistory() { world_.RemoveSystem(this); }

void MotionHistory::SetLead(double gameSeconds) { lead_ = std::clamp(gameSeconds, 0.0, step_); }

void MotionHistory::BeginFrame(float) {
  // What arrived moved things already (a correction, a spawn): that is no motion of its own, but
  // the newest place put right, from where the ticks and the step go on.
  Sample(stepAt_, Pass::Arrivals);
}

void MotionHistory::FixedStep(float) {
  // Inside the tick the accumulator still holds it: the tick ends this far before the step does.
  const double dt = world_.deltaTime();
  const double tickEnd =
      std::clamp(stepAt_ + dt - (world_.fixedAccumulator() - World::kFixedStep), stepAt_, stepAt_ + dt);
  Sample(tickEnd, Pass::Tick);
  tickAt_ = tickEnd;
}

void MotionHistory::EndFrame(float dt) {
  step_ = dt;
  Sample(stepAt_ + dt, Pass::Step);
  stepAt_ += dt;
  if (pass_ % kPruneEvery == 0) Prune();
}

void MotionHistory::Sample(double stamp, Pass pass) {
  ++pass_;
  if (pass == Pass::Arrivals) FindMovers();
  for (const ObjectId id : movers_) {
    // Destroyed during the step, or handed out anew: what it was is gone.
    if (const GameObject* object = world_.Get(id)) Visit(*object, stamp, pass);
  }
}

void MotionHistory::FindMovers() {
  movers_.clear();
  if (const auto* index = world_.FindService<PresentationIndex>()) {
    for (const SpriteRenderer* s : index->sprites()) {
      if (!s->isStatic && s->gameObject().activeInHierarchy()) movers_.push_back(s->gameObject().id());
    }
    for (const TextLabel* label : index->labels()) {
      if (!label->isStatic && label->gameObject().activeInHierarchy()) movers_.push_back(label->gameObject().id());
    }
  }
  if (const GameObject* camera = world_.mainCamera()) movers_.push_back(camera->id());
}

void MotionHistory::Visit(const GameObject& object, double stamp, Pass pass) {
  if (!object.activeInHierarchy()) return;
  Tracked& t = tracked_[object.id()];
  if (t.lastPass == pass_) return;  // several pictures on one object
  const bool seenLastPass = t.lastPass + 1 == pass_;
  t.lastPass = pass_;
  const Vec2 p = object.position().xy();
  if (!seenLastPass || t.trail.empty()) {
    t.trail.Reset({stamp, p});
    t.movesInTicks = false;
    t.tickSeen = false;
    return;
  }
  if (pass == Pass::Tick) t.tickSeen = true;
  const MotionTrail::Sample last = t.trail.newest();
  if (last.position == p) return;
  const bool jump = (p - last.position).Magnitude() > kJump;
  if (pass == Pass::Arrivals || jump) {
    // Put right at the newest moment (an arrival), or a jump at this one.
    t.trail.Push({pass == Pass::Arrivals ? last.time : stamp, p, jump});
    return;
  }
  if (pass == Pass::Tick) {
    t.movesInTicks = true;
    // A thing new since the last tick set off from there: the tick moved it a whole tick's way.
    if (t.trail.size() == 1 && last.time > stamp - World::kFixedStep)
      t.trail.Reset({stamp - World::kFixedStep, last.position});
  }
  // The last moment at which a thing could have moved: one that had not moved since stood there
  // until then.
  const double lastChance = pass == Pass::Tick ? tickAt_ : stepAt_;
  if (last.time < lastChance) t.trail.Push({lastChance, last.position});
  t.trail.Push({stamp, p});
}

void MotionHistory::Received(const GameObject& object, Vec3 previous, Vec3 position) {
  const double now = stepAt_ + world_.deltaTime();  // arrivals come inside a frame step
  ReceivedPath& r = received_[object.id()];
  const Vec2 p = position.xy();
  if (r.trail.empty()) {
    r.trail.Reset({now - r.interval, previous.xy()});
    r.lastArrival = now - r.interval;
  }
  const MotionTrail::Sample last = r.trail.newest();
  const double gap = now - r.lastArrival;
  r.lastArrival = now;
  double stamp = now;
  if (gap > kStillIntervals * r.interval) {
    r.trail.Push({now - r.interval, last.position});  // it stood still and sets off now
  } else {
    // The positions were sent at an even rate and arrive unevenly (a frame late, two in one
    // frame). Stamped about an interval apart, drawn to the arrivals only slowly, the thing moves at
    // an even pace; never more than an interval from its arrival, so the delay still covers it.
    const double expected = last.time + r.interval;
    stamp = std::clamp(expected + kArrivalPull * (now - expected), now - r.interval, now + r.interval);
    r.interval = std::clamp(0.9 * r.interval + 0.1 * gap, kMinReceivedInterval, kMaxReceivedInterval);
  }
  r.trail.Push({stamp, p, (p - last.position).Magnitude() > kJump});
}

std::optional<Vec3> MotionHistory::DrawnPosition(const GameObject& object) const {
  const Vec3 p = object.position();
  if (!received_.empty()) {
    // A thing moved by positions received carries everything under it along.
    for (const GameObject* a = &object; a != nullptr; a = a->parent()) {
      auto it = received_.find(a->id());
      if (it == received_.end()) continue;
      const Vec2 at = it->second.trail.At(Present() - kReceivedDelayIntervals * it->second.interval);
      const Vec2 shift = at - a->position().xy();
      return Vec3{p.x + shift.x, p.y + shift.y, p.z};
    }
  }
  auto it = tracked_.find(object.id());
  // Switched on or made since the last step began: it shows once its moment is drawn, as any
  // new thing does. Before the history has sampled at all, everything stands where it is.
  if (it == tracked_.end() || it->second.lastPass != pass_) return pass_ == 0 ? std::optional<Vec3>(p) : std::nullopt;
  const Tracked& t = it->second;
  // A new thing shows once a tick has told whether it moves in ticks: one that stands (a burst,
  // an item) shows at once; one that does (a ball) once the moment drawn reaches its start.
  if (!t.tickSeen) return std::nullopt;
  const double delay = t.movesInTicks ? World::kFixedStep + step_ : step_;
  if (t.movesInTicks && Present() - delay < t.trail.oldest().time) return std::nullopt;
  const Vec2 at = t.trail.At(Present() - delay);
  return Vec3{at.x, at.y, p.z};
}

void MotionHistory::Prune() {
  std::erase_if(tracked_, [&](const auto& entry) { return entry.second.lastPass + 1 < pass_; });
  std::erase_if(received_, [&](const auto& entry) { return world_.Get(entry.first) == nullptr; });
}

}  // namespace skiprock::engine
