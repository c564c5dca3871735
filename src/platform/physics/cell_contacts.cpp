#include "platform/physics/cell_contacts.h"

#include <box2d/b2_body.h>
#include <box2d/b2_common.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/cell_grid.h"
#include "platform/physics/cell_sweep.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"
#include "platform/engine/game_object.h"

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

bool Collides(uint16_t mask, const CellGrid::Cell& cell) { return (mask >> cell.layer) & 1u; }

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
  circles_.push_back(std::move(c));
}

void CellContacts::Remove(const Collider& circle) {
  auto it = std::find_if(circles_.begin(), circles_.end(), [&](const Circle& c) { return c.collider == &circle; });
  if (it == circles_.end()) return;
  *it = std::move(circles_.back());
  circles_.pop_back();
}

void CellContacts::BeforeStep() {
  for (Circle& c : circles_) {
    c.moved = c.body->IsEnabled() && c.body->IsAwake();
    if (!c.moved) continue;
    c.start = c.body->GetWorldPoint(c.localCentre);
    c.startVelocity = c.body->GetLinearVelocity();
  }
}

void CellContacts::AfterStep(const CellGrid& grid, const LayerTable& layers, std::vector<Begin>& begins) {
  for (Circle& c : circles_) {
    if (!c.moved) {
      // A body that sleeps or was switched off keeps its contacts as they were; a disabled one has none.
      if (!c.body->IsEnabled()) c.touching.clear();
      continue;
    }
    const uint16_t mask = layers.MaskBits(c.collider->gameObject().layer());
    Touch(c, c.start, grid, mask, begins);  // what Box2D's collide phase sees at the start of the step
    if (!c.trigger) Resolve(c, grid, mask, begins);
  }
}

void CellContacts::Resolve(Circle& c, const CellGrid& grid, uint16_t mask, std::vector<Begin>& begins) {
  const b2Vec2 end = c.body->GetWorldPoint(c.localCentre);
  b2Vec2 at = c.start;
  // The path is the chord of the tick: straight unless Box2D turned the body off a wall or a ball.
  b2Vec2 motion = end - c.start;
  b2Vec2 velocity = c.body->GetLinearVelocity();
  if (motion.x == 0.0f && motion.y == 0.0f) return;

  bool struck = false;
  for (int impact = 0; impact < kMaxImpactsPerTick; ++impact) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    const b2Vec2 to = at + motion;
    CellRange(b2Min(at, to), b2Max(at, to), c.impactDistance, x0, x1, y0, y1);
    std::optional<CellImpact> first;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const CellGrid::Cell* cell = grid.At(x, y);
        if (cell == nullptr || !Collides(mask, *cell)) continue;
        const auto hit = SweepCircleAgainstCell(at, motion, b2Vec2(static_cast<float>(x), static_cast<float>(y)),
                                                c.impactDistance);
        if (hit && (!first || hit->t < first->t)) first = hit;
      }
    }
    if (!first) {
      at = to;
      break;
    }
    struck = true;
    at = at + first->t * motion;
    motion = Rebound((1.0f - first->t) * motion, first->normal);
    velocity = Rebound(velocity, first->normal);
    Touch(c, at, grid, mask, begins);  // Box2D's time of impact updates the body's contacts there
    if (impact + 1 == kMaxImpactsPerTick) motion.SetZero();
  }
  if (!struck) return;
  const b2Vec2 bodyAt = c.body->GetPosition() + (at - end);
  c.body->SetTransform(bodyAt, c.body->GetAngle());
  c.body->SetLinearVelocity(velocity);
}

void CellContacts::Touch(Circle& c, b2Vec2 centre, const CellGrid& grid, uint16_t mask, std::vector<Begin>& begins) {
  scratch_.clear();
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  CellRange(centre, centre, c.touchDistance, x0, x1, y0, y1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const CellGrid::Cell* cell = grid.At(x, y);
      if (cell == nullptr || !Collides(mask, *cell)) continue;
      if (DistanceToCell(centre, b2Vec2(static_cast<float>(x), static_cast<float>(y))) > c.touchDistance) continue;
      const CellKey key{x, y};
      scratch_.push_back(key);
      if (std::find(c.touching.begin(), c.touching.end(), key) == c.touching.end()) {
        begins.push_back({c.collider, cell->collider, c.trigger});
      }
    }
  }
  c.touching.swap(scratch_);
}

}  // namespace skiprock::physics
