/*
 * Sorts the moving bodies each tick into those Box2D must simulate and those that can be switched
 * off in it for the tick. Decide gathers a widened box per body, stamps the layers of all of them
 * into a grid of unit cells, then tests each candidate against the static grid and the stamps. The
 * static grid is kept between ticks and rebuilt only when marked dirty, while the stamps are wiped
 * at the end of each decision. parked_ on the rigidbody records that this class switched the body
 * off, so that only such bodies are switched on again.
 */
#include "platform/physics/free_flight.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_common.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <algorithm>
#include <cmath>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics {

namespace {

/// Box2D's skin around polygons, and a margin on top of every reach for float rounding.
constexpr float kReachMargin = b2_polygonRadius + 0.05f;
/// Boxes beyond this are not bucketed (their bodies never fly free).
constexpr float kFieldLimit = 1.0e5f;

b2AABB Widen(b2AABB box, float by) {
  box.lowerBound -= b2Vec2(by, by);
  box.upperBound += b2Vec2(by, by);
  return box;
}

// Also false for NaN, as every comparison with it fails. Passing this test keeps the later
// conversions of box edges to int in range.
bool Finite(const b2AABB& box) {
  return std::fabs(box.lowerBound.x) < kFieldLimit && std::fabs(box.lowerBound.y) < kFieldLimit &&
         std::fabs(box.upperBound.x) < kFieldLimit && std::fabs(box.upperBound.y) < kFieldLimit;
}

// Rounds down on both sides of zero: -0.3 falls in cell -1, where a plain cast would give 0 and
// merge two cells.
int Floor(float v) { return static_cast<int>(std::floor(v)); }

}  // namespace

// Walks the fixtures once and condenses them. Categories and masks are ORed over all shapes, so a
// ball and its trigger ring count as one body with the layers of both.
void FreeFlight::Summarise(b2Body& body, BodyShapes& shapes) {
  shapes = BodyShapes{};
  shapes.stale = false;
  shapes.circlesOnly = true;
  int solids = 0;
  bool cellCircles = true;
  for (b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext()) {
    shapes.any = true;
    shapes.category |= f->GetFilterData().categoryBits;
    shapes.mask |= f->GetFilterData().maskBits;
    if (f->GetType() != b2Shape::e_circle) {
      shapes.circlesOnly = false;
      cellCircles = false;
      continue;
    }
    const auto* circle = static_cast<const b2CircleShape*>(f->GetShape());
    if (shapes.circleCount < BodyShapes::kMaxCircles) {
      shapes.circles[shapes.circleCount] = {circle->m_p, circle->m_radius};
      ++shapes.circleCount;
    } else {
      // A fifth circle does not fit the array, so ShapeBox must walk the fixtures for this body.
      // It may still be flyable, since that rests on cellCircles and the solid count.
      shapes.circlesOnly = false;
    }
    const auto* collider = reinterpret_cast<const Collider*>(f->GetUserData().pointer);
    if (collider == nullptr || !collider->inCellContacts_) cellCircles = false;
    solids += f->IsSensor() ? 0 : 1;
  }
  // Only the cell contacts' own circles can be moved without Box2D, and one solid one at most.
  shapes.flyable = shapes.any && body.GetType() == b2_dynamicBody && cellCircles && solids == 1;
}

// The body needs at least one shape, because `reach` has no value until the first add; Decide
// drops shapeless bodies beforehand. The cached circles spare the walk over the fixture list.
b2AABB FreeFlight::ShapeBox(b2Body& body, const BodyShapes& shapes) {
  const b2Transform& xf = body.GetTransform();
  b2AABB reach;
  bool first = true;
  auto add = [&](const b2AABB& box) {
    if (first) {
      reach = box;
    } else {
      reach.Combine(box);
    }
    first = false;
  };
  auto addCircle = [&](b2Vec2 localCentre, float radius) {
    const b2Vec2 centre = b2Mul(xf, localCentre);
    add({centre - b2Vec2(radius, radius), centre + b2Vec2(radius, radius)});
  };
  if (shapes.circlesOnly) {
    for (int i = 0; i < shapes.circleCount; ++i) {
      addCircle(shapes.circles[static_cast<size_t>(i)].centre, shapes.circles[static_cast<size_t>(i)].radius);
    }
    return reach;
  }
  for (b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext()) {
    if (f->GetType() == b2Shape::e_circle) {
      const auto* circle = static_cast<const b2CircleShape*>(f->GetShape());
      addCircle(circle->m_p, circle->m_radius);
      continue;
    }
    for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
      b2AABB box;
      f->GetShape()->ComputeAABB(&box, xf, child);
      add(box);
    }
  }
  return reach;
}

// The order matters: every participant must be stamped before the first is tested, or a body would
// miss neighbours later in the list. The wipe comes last, because the tests read the stamps.
void FreeFlight::Decide(b2World& world, const std::vector<Rigidbody*>& bodies, float dt) {
  if (staticsDirty_) RebuildStatics(world);

  participants_.clear();
  for (Rigidbody* r : bodies) {
    b2Body* b = r->body_;
    if (b == nullptr || r->type_ == BodyType::Static) continue;
    // A disabled body that is not parked was switched off elsewhere and is left alone. A parked
    // one must stay in the list, both to be seen by others and to be put back.
    if (!b->IsEnabled() && !r->parked_) continue;
    BodyShapes& shapes = r->flightShapes_;
    if (shapes.stale) Summarise(*b, shapes);
    if (!shapes.any) continue;
    Participant p{r, b, {}, shapes.category, shapes.mask, false, 0, 0, 0, 0};
    // The travel is added on all four sides, so the box holds whichever way the body rebounds. At
    // speed 10 and dt 0.02 each side moves out by 0.2 plus the margin.
    p.reach = Widen(ShapeBox(*b, shapes), b->GetLinearVelocity().Length() * dt + kReachMargin);
    p.mayFlyFree = Finite(p.reach) && shapes.flyable && b->IsAwake();
    // A body whose box is out of range is listed too: it cannot fly free, so the loop below puts
    // it back if it was parked.
    participants_.push_back(p);
  }
  StampParticipants();

  freeCount_ = 0;
  for (size_t i = 0; i < participants_.size(); ++i) {
    Participant& p = participants_[i];
    // mayFlyFree is tested first because NearAnother relies on the cell range, which is filled in
    // only for finite boxes.
    const bool free = p.mayFlyFree && (StaticMaskUnder(p.reach, p.mask) & p.category) == 0 && !NearAnother(p);
    if (free) {
      if (!p.rigidbody->parked_) {
        p.body->SetEnabled(false);
        p.rigidbody->parked_ = true;
      }
      ++freeCount_;
    } else if (p.rigidbody->parked_) {
      // Back into Box2D as it is: a body that code put to sleep meanwhile stays asleep.
      p.rigidbody->parked_ = false;
      p.body->SetEnabled(true);
    }
  }
  WipeStamps();
}

void FreeFlight::LandAll(const std::vector<Rigidbody*>& bodies) {
  for (Rigidbody* r : bodies) {
    if (!r->parked_ || r->body_ == nullptr) continue;
    r->parked_ = false;
    r->body_->SetEnabled(true);
  }
  freeCount_ = 0;
}

// Works in two passes: the first collects the widened boxes and finds the cell range they span,
// the second ORs each shape's layers into the cells it covers.
void FreeFlight::RebuildStatics(b2World& world) {
  staticsDirty_ = false;
  statics_.clear();
  staticWidth_ = staticHeight_ = 0;
  std::vector<std::pair<b2AABB, b2Filter>> boxes;
  for (const b2Body* b = world.GetBodyList(); b != nullptr; b = b->GetNext()) {
    if (b->GetType() != b2_staticBody || !b->IsEnabled()) continue;
    for (const b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
      for (int32 child = 0; child < f->GetShape()->GetChildCount(); ++child) {
        b2AABB box;
        f->GetShape()->ComputeAABB(&box, b->GetTransform(), child);
        boxes.emplace_back(Widen(box, kReachMargin), f->GetFilterData());
      }
    }
  }
  if (boxes.empty()) return;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (auto& [box, filter] : boxes) {
    if (!Finite(box)) {
      // A static shape out where no cell can hold it: nothing flies free near or far.
      staticEverywhere_ = true;
      return;
    }
    const int bx0 = Floor(box.lowerBound.x), by0 = Floor(box.lowerBound.y);
    const int bx1 = Floor(box.upperBound.x), by1 = Floor(box.upperBound.y);
    x0 = first ? bx0 : std::min(x0, bx0);
    y0 = first ? by0 : std::min(y0, by0);
    x1 = first ? bx1 : std::max(x1, bx1);
    y1 = first ? by1 : std::max(y1, by1);
    first = false;
  }
  staticEverywhere_ = false;
  staticMinX_ = x0;
  staticMinY_ = y0;
  // Both end cells count: a box from -1.2 to 2.3 covers cells -2 to 2, so the width is 2 - (-2) +
  // 1 = 5.
  staticWidth_ = x1 - x0 + 1;
  staticHeight_ = y1 - y0 + 1;
  statics_.assign(static_cast<size_t>(staticWidth_) * static_cast<size_t>(staticHeight_), CellLayers{});
  for (auto& [box, filter] : boxes) {
    for (int y = Floor(box.lowerBound.y); y <= Floor(box.upperBound.y); ++y) {
      for (int x = Floor(box.lowerBound.x); x <= Floor(box.upperBound.x); ++x) {
        const size_t cell = static_cast<size_t>(y - staticMinY_) * static_cast<size_t>(staticWidth_) +
                            static_cast<size_t>(x - staticMinX_);
        statics_[cell].mask |= filter.maskBits;
        statics_[cell].category |= filter.categoryBits;
      }
    }
  }
}

// The box is clipped to the mapped area; one wholly outside it, or an empty map of width 0, leaves
// the loops nothing to visit and gives 0. Merging the shapes of a cell can only block too much.
// Take shapes with category 1, mask 0 and category 2, mask 4, and a ball with category 4, mask 1:
// neither shape collides with it, yet the merged cell (3, 4) keeps it in Box2D.
uint16_t FreeFlight::StaticMaskUnder(const b2AABB& box, uint16_t mask) const {
  if (staticEverywhere_) return 0xFFFF;
  uint16_t found = 0;
  const int x0 = std::max(Floor(box.lowerBound.x), staticMinX_);
  const int x1 = std::min(Floor(box.upperBound.x), staticMinX_ + staticWidth_ - 1);
  const int y0 = std::max(Floor(box.lowerBound.y), staticMinY_);
  const int y1 = std::min(Floor(box.upperBound.y), staticMinY_ + staticHeight_ - 1);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const size_t cell = static_cast<size_t>(y - staticMinY_) * static_cast<size_t>(staticWidth_) +
                          static_cast<size_t>(x - staticMinX_);
      // Both ways round, as Box2D filters a pair.
      if (statics_[cell].category & mask) found |= statics_[cell].mask;
    }
  }
  return found;
}

// Stamping and wiping share this walk, so the wipe clears exactly the cells that were stamped,
// provided participants_ and the grid's placement stay unchanged in between.
template <class F>
void FreeFlight::ForEachStampedCell(F&& f) {
  for (const Participant& p : participants_) {
    if (!Finite(p.reach)) continue;
    for (int y = p.y0; y <= p.y1; ++y) {
      const size_t row = static_cast<size_t>(y - stampMinY_) * static_cast<size_t>(stampWidth_);
      for (int x = p.x0; x <= p.x1; ++x) f(p, stamps_[row + static_cast<size_t>(x - stampMinX_)]);
    }
  }
}

void FreeFlight::StampParticipants() {
  bool first = true;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (Participant& p : participants_) {
    if (!Finite(p.reach)) continue;
    p.x0 = Floor(p.reach.lowerBound.x);
    p.y0 = Floor(p.reach.lowerBound.y);
    p.x1 = Floor(p.reach.upperBound.x);
    p.y1 = Floor(p.reach.upperBound.y);
    x0 = first ? p.x0 : std::min(x0, p.x0);
    y0 = first ? p.y0 : std::min(y0, p.y0);
    x1 = first ? p.x1 : std::max(x1, p.x1);
    y1 = first ? p.y1 : std::max(y1, p.y1);
    first = false;
  }
  // No body has a usable box; the wipe will then find nothing to visit either.
  if (first) return;
  // The stamp grid stays from tick to tick (each tick wipes only the cells it stamped), so a tick
  // writes the few cells under the bodies, not a whole field; it grows when a body goes beyond it.
  // One grown far beyond any field (a body flung far out) is fitted again to this tick's bodies.
  constexpr size_t kKeptCells = size_t{1} << 18;
  const bool covered = stampWidth_ > 0 && x0 >= stampMinX_ && y0 >= stampMinY_ &&
                       x1 < stampMinX_ + stampWidth_ && y1 < stampMinY_ + stampHeight_;
  if (!covered || stamps_.size() > kKeptCells) {
    constexpr int kPad = 8;
    // A grid of modest size keeps its old area when it grows, so bodies moving back and forth do
    // not force a new allocation each time.
    if (stampWidth_ > 0 && stamps_.size() <= kKeptCells) {
      x0 = std::min(x0, stampMinX_);
      y0 = std::min(y0, stampMinY_);
      x1 = std::max(x1, stampMinX_ + stampWidth_ - 1);
      y1 = std::max(y1, stampMinY_ + stampHeight_ - 1);
    }
    // The padding leaves room to move before the next growth. Bodies over cells 0 to 9 give a
    // start of -8 and a width of 10 + 16 = 26, reaching cell 17.
    stampMinX_ = x0 - kPad;
    stampMinY_ = y0 - kPad;
    stampWidth_ = x1 - x0 + 1 + 2 * kPad;
    stampHeight_ = y1 - y0 + 1 + 2 * kPad;
    // Dropping the old contents loses nothing, as the previous tick wiped its stamps.
    stamps_.assign(static_cast<size_t>(stampWidth_) * static_cast<size_t>(stampHeight_), CellLayers{});
  }
  ForEachStampedCell([](const Participant& p, CellLayers& stamp) {
    stamp.category |= p.category;
    stamp.mask |= p.mask;
  });
}

void FreeFlight::WipeStamps() {
  ForEachStampedCell([](const Participant&, CellLayers& stamp) { stamp = CellLayers{}; });
}

bool FreeFlight::NearAnother(const Participant& p) const {
  for (int y = p.y0; y <= p.y1; ++y) {
    const size_t row = static_cast<size_t>(y - stampMinY_) * static_cast<size_t>(stampWidth_);
    for (int x = p.x0; x <= p.x1; ++x) {
      const size_t cell = row + static_cast<size_t>(x - stampMinX_);
      // Both ways round, as Box2D filters a pair.
      if ((stamps_[cell].category & p.mask) != 0 && (stamps_[cell].mask & p.category) != 0) return true;
    }
  }
  return false;
}

}  // namespace skiprock::physics
