#pragma once
// Balls in free flight: a ball that nothing Box2D holds (walls, bases, items, other players' balls,
// pulses) can reach during this tick sits the tick out of Box2D. Its body is switched off in Box2D
// and the cell contacts alone move it, rebounding it off the bricks on its way; the moment anything
// Box2D holds comes within reach, the body is switched back on, before Box2D's step, so Box2D meets
// every contact that it would have met with the body in it all along.
//
// "Within reach" is conservative: the boxes around two bodies, each widened by the distance the
// body may travel in the tick plus Box2D's skin and a margin, cover a common unit cell, and their
// layers collide. Every body stamps its layers into the cells its box covers; a body then reads the
// cells under its own box. A body's own stamp never counts against it when its layer does not
// collide with itself (a player's balls); when it does, the body simply never flies free.
#include <array>
#include <cstdint>
#include <vector>

#include <box2d/b2_collision.h>

class b2Body;
class b2World;

namespace skiprock::physics {

class Rigidbody;

class FreeFlight {
 public:
  /// What a body's shapes say about its reach and whether it may fly free, kept on the body and
  /// read again only when one of its shapes is added, removed or refiltered: a tick then reads
  /// the body's placement and speed, not each shape, which a cold cache pays for per shape.
  struct BodyShapes {
    static constexpr int kMaxCircles = 4;
    struct Circle {
      b2Vec2 centre;  ///< in the body's frame
      float radius;
    };
    bool stale = true;
    bool any = false;          ///< the body has a shape
    bool circlesOnly = false;  ///< every shape a circle, at most kMaxCircles of them, in `circles`
    bool flyable = false;      ///< only the cell contacts' circles, one of them solid
    uint8_t circleCount = 0;
    uint16_t category = 0;
    uint16_t mask = 0;
    std::array<Circle, kMaxCircles> circles{};
  };

  /// Decides, for every body, whether it flies free this tick, and switches bodies off and on in
  /// Box2D to match; the static bodies of `world` are the walls and items that every ball must
  /// meet through Box2D. Runs before the cell contacts, which then move the free bodies.
  void Decide(b2World& world, const std::vector<Rigidbody*>& bodies, float dt);
  /// Puts every free body back into Box2D (when nothing moves them any more).
  void LandAll(const std::vector<Rigidbody*>& bodies);
  /// Static shapes were added, removed or refiltered, or the layer matrix changed.
  void StaticsChanged() { staticsDirty_ = true; }
  /// Bodies flying free after the last decision.
  size_t FreeCount() const { return freeCount_; }

 private:
  struct Participant {
    Rigidbody* rigidbody;
    b2Body* body;
    b2AABB reach;  ///< the body's shapes, widened by what it may travel this tick
    uint16_t category;
    uint16_t mask;
    bool mayFlyFree;
    int x0, y0, x1, y1;  ///< the unit cells under `reach`
  };

  static void Summarise(b2Body& body, BodyShapes& shapes);
  static b2AABB ShapeBox(b2Body& body, const BodyShapes& shapes);
  void RebuildStatics(b2World& world);
  /// OR of the masks of the static shapes over the cells under `box` whose category is in `mask`.
  uint16_t StaticMaskUnder(const b2AABB& box, uint16_t mask) const;
  void StampParticipants();
  void WipeStamps();
  template <class F>
  void ForEachStampedCell(F&& f);
  bool NearAnother(const Participant& p) const;

  /// Per unit cell, the OR of the categories and of the masks of the shapes over it.
  struct CellLayers {
    uint16_t category = 0;
    uint16_t mask = 0;
  };

  // Static shapes over each unit cell.
  std::vector<CellLayers> statics_;
  bool staticEverywhere_ = false;  // a static shape too far out to map: nothing flies free
  int staticMinX_ = 0, staticMinY_ = 0, staticWidth_ = 0, staticHeight_ = 0;
  bool staticsDirty_ = true;

  // Moving and kinematic bodies of this tick, and per unit cell the OR of the categories and of the
  // masks of those whose boxes cover it.
  std::vector<Participant> participants_;
  std::vector<CellLayers> stamps_;
  int stampMinX_ = 0, stampMinY_ = 0, stampWidth_ = 0, stampHeight_ = 0;
  size_t freeCount_ = 0;
};

}  // namespace skiprock::physics
