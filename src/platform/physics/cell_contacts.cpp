#include "platform/physics/cell_contacts.h"

#include <box2d/b2_body.h>
#include <box2d/b2_common.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/physics/cell_grid.h"
#include "platform/physics/cell_sweep.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics {

namespace {

// Box2D gives every polygon a skin: a circle touches a box within its radius plus the skin, and
// its time of impact stops it three slops short of that. The cells keep both distances, so a ball
// meets a cell where it would meet the same box in Box2D.
constexpr float kSkin = b2_polygonRadius;
constexpr float kImpactShortfall = 3.0f * b2_linearSlop;

/// Cell coordinates whose squares come within `reach` of the box [lo, hi].
void CellRange(b2Vec2 lo, b2Vec2 hi, float reach, int& x0, int& x1, int& y0, int& y1) {
  x0 = static_cast<int>(std::ceil(lo.x - reach - kCellHalf));
  x1 = static_cast<int>(std::floor(hi.x + reach + kCellHalf));
  y0 = static_cast<int>(std::ceil(lo.y - reach - kCellHalf));
  y1 = static_cast<int>(std::floor(hi.y + reach + kCellHalf));
}

bool Collides(uint16_t mask, uint8_t layer) { return layer != CellGrid::kEmpty && ((mask >> layer) & 1u); }

/// Flying free of Box2D: its body is off there, and the cell contacts move it alone.
bool FliesFree(b2Body& body) {
  const auto* r = reinterpret_cast<const Rigidbody*>(body.GetUserData().pointer);
  return r != nullptr && r->parked();
}

}  // namespace

void CellContacts::Add(Collider& circle, b2Body& body, b2Vec2 localCentre, float radius, bool trigger) {
  Remove(circle);
  Circle c;
  c.collider = &circle;
  c.body = &body;
  c.localCentre = localCentre;
  c.impactDistance = radius + kSkin - kImpactShortfall;
  c.touchDistance = radius + kSkin;
  c.trigger = trigger;
  c.layer = circle.gameObject().layer();
  circles_.push_back(std::move(c));
  circle.inCellContacts_ = true;
}

void CellContacts::Remove(const Collider& circle) {
  auto it = std::find_if(circles_.begin(), circles_.end(), [&](const Circle& c) { return c.collider == &circle; });
  if (it == circles_.end()) return;
  it->collider->inCellContacts_ = false;
  *it = std::move(circles_.back());
  circles_.pop_back();
}

void CellContacts::SetLayer(const Collider& circle, int layer) {
  for (Circle& c : circles_) {
    if (c.collider == &circle) c.layer = layer;
  }
}

void CellContacts::BeforeStep(const CellGrid& grid, const LayerTable& layers, float dt, std::vector<Begin>& begins) {
  // Every circle's contacts where the tick starts (what Box2D's collide phase would see) before any
  // body moves: a ball's trigger ring rides on the ball's body.
  starts_.resize(circles_.size());
  for (size_t i = 0; i < circles_.size(); ++i) {
    Circle& c = circles_[i];
    const bool free = FliesFree(*c.body);
    starts_[i].active = (c.body->IsEnabled() || free) && c.body->IsAwake();
    if (!c.body->IsEnabled() && !free) c.touching.clear();
    if (!starts_[i].active) continue;  // a body that sleeps keeps its contacts as they were
    starts_[i].mask = layers.MaskBits(c.layer);
    starts_[i].at = c.body->GetWorldPoint(c.localCentre);
    Touch(c, starts_[i].at, grid, starts_[i].mask, begins);
  }
  for (size_t i = 0; i < circles_.size(); ++i) {
    Circle& c = circles_[i];
    if (starts_[i].active && !c.trigger) Resolve(c, starts_[i].at, grid, starts_[i].mask, dt, begins);
  }
}

void CellContacts::Resolve(Circle& c, b2Vec2 start, const CellGrid& grid, uint16_t mask, float dt,
                           std::vector<Begin>& begins) {
  b2Vec2 velocity = c.body->GetLinearVelocity();
  b2Vec2 motion = dt * velocity;
  if (motion.x == 0.0f && motion.y == 0.0f) return;
  b2Vec2 at = start;
  float shareLeft = 1.0f;
  bool struck = false;
  for (int impact = 0; impact < kMaxImpactsPerTick && shareLeft > 0.0f; ++impact) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const b2Vec2 to = at + motion;
    CellRange(b2Min(at, to), b2Max(at, to), c.impactDistance, x0, x1, y0, y1);
    std::optional<CellImpact> first;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        if (!Collides(mask, grid.LayerAt(x, y))) continue;
        const auto hit =
            SweepCircleAgainstCell(at, motion, b2Vec2(static_cast<float>(x), static_cast<float>(y)), c.impactDistance);
        if (hit && (!first || hit->t < first->t)) first = hit;
      }
    }
    if (!first) {
      at = to;
      break;
    }
    struck = true;
    at = at + first->t * motion;
    shareLeft *= 1.0f - first->t;
    motion = Rebound((1.0f - first->t) * motion, first->normal);
    velocity = Rebound(velocity, first->normal);
    Touch(c, at, grid, mask, begins);  // Box2D's time of impact updates the body's contacts there
    if (impact + 1 == kMaxImpactsPerTick) {
      shareLeft = 0.0f;  // it stops where the last impact left it
      motion.SetZero();
    }
  }
  if (FliesFree(*c.body)) {
    // Box2D does not step it: the tick ends here, where the path does.
    c.body->SetTransform(c.body->GetPosition() + (at - start), c.body->GetAngle());
    c.body->SetLinearVelocity(velocity);
    return;
  }
  if (!struck) return;
  // Back to the last impact, from where Box2D's step carries it the rest of the way.
  const b2Vec2 lastImpact = at - motion;
  c.body->SetTransform(c.body->GetPosition() + (lastImpact - start), c.body->GetAngle());
  c.body->SetLinearVelocity(shareLeft * velocity);
  c.slowed = true;
  c.shareLeft = shareLeft;
  c.fullVelocity = velocity;
}

void CellContacts::AfterStep() {
  for (Circle& c : circles_) {
    if (!c.slowed) continue;
    c.slowed = false;
    // A rebound off a wall in the step is linear in the speed, so scaling back keeps it.
    const b2Vec2 v = c.shareLeft > 0.0f ? (1.0f / c.shareLeft) * c.body->GetLinearVelocity() : c.fullVelocity;
    c.body->SetLinearVelocity(v);
  }
}

void CellContacts::Touch(Circle& c, b2Vec2 centre, const CellGrid& grid, uint16_t mask, std::vector<Begin>& begins) {
  scratch_.clear();
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  CellRange(centre, centre, c.touchDistance, x0, x1, y0, y1);
  const float touch2 = c.touchDistance * c.touchDistance;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (!Collides(mask, grid.LayerAt(x, y))) continue;
      if (SquaredDistanceToCell(centre, b2Vec2(static_cast<float>(x), static_cast<float>(y))) > touch2) continue;
      const CellKey key{x, y};
      scratch_.push_back(key);
      if (std::find(c.touching.begin(), c.touching.end(), key) == c.touching.end()) {
        begins.push_back({c.collider, grid.At(x, y)->collider, c.trigger});
      }
    }
  }
  c.touching.swap(scratch_);
}

}  // namespace skiprock::physics
