#pragma once
// Balls in free flight: a ball that nothing Box2D holds (walls, bases, items, other players' balls,
// pulses) can reach during this tick sits the tick out of Box2D. Its body is switched off in Box2D
// and the cell contacts alone move it, rebounding it off the bricks on its way; the moment anything
// Box2D holds comes within reach, the body is switched back on, before Box2D's step, so Box2D meets
// every contact that it would have met with the body in it all along.
//
// "Within reach" is conservative: the boxes around two bodies, each widened by the distance the
// body may travel in the tick plus Box2D's skin and a margin, overlap, and their layers collide.
#include <cstdint>
#include <vector>

#include <box2d/b2_collision.h>

class b2Body;
class b2World;

namespace skiprock::physics {

class Rigidbody;

class FreeFlight {
 public:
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
    int bx0, by0, bx1, by1;  ///< the buckets under `reach`
  };

  void RebuildStatics(b2World& world);
  /// OR of the masks of the static shapes over the cells under `box` whose category is in `mask`.
  uint16_t StaticMaskUnder(const b2AABB& box, uint16_t mask) const;
  bool MayFlyFree(b2Body& body) const;
  void BucketParticipants();
  bool NearAnother(size_t i) const;

  // Static shapes: per unit cell, the OR of the layer masks of the static shapes over it.
  std::vector<uint16_t> staticMasks_, staticCategories_;
  bool staticEverywhere_ = false;  // a static shape too far out to map: nothing flies free
  int staticMinX_ = 0, staticMinY_ = 0, staticWidth_ = 0, staticHeight_ = 0;
  bool staticsDirty_ = true;

  // Moving and kinematic bodies of this tick, bucketed by 2 x 2 cells.
  std::vector<Participant> participants_;
  std::vector<int> bucketStart_, bucketItems_, bucketFill_;
  int bucketMinX_ = 0, bucketMinY_ = 0, bucketWidth_ = 0, bucketHeight_ = 0;
  size_t freeCount_ = 0;
};

}  // namespace skiprock::physics
