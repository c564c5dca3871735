#pragma once
// Contacts between circles on dynamic bodies (balls, and trigger rings that they carry) and the
// cells of a CellGrid, found without Box2D's tree: each tick a circle looks only at the cells that
// the box around its swept path covers, a handful whatever the size of the field.
//
// It behaves as Box2D would with the cells as boxes in its world:
//   - a contact begins when the circle comes within its radius plus Box2D's polygon skin of a
//     cell whose layer collides with the circle's, checked where the tick starts (Box2D's collide
//     phase) and at every impact inside the tick (its time of impact), and ends when it is no
//     longer that close;
//   - a solid circle rebounds where it reaches Box2D's time-of-impact distance, off the cell's
//     face or corner, with restitution 1 and no friction, and flies on for the rest of the tick;
//   - a trigger circle reports each cell that it begins to overlap and pushes nothing.
// Layers are read at every tick, so a cell whose layer changes takes part (or not) at once.
#include <box2d/b2_math.h>

#include <cstdint>
#include <vector>

class b2Body;

namespace skiprock::physics {

class CellGrid;
class Collider;
class LayerTable;

class CellContacts {
 public:
  /// A begin between a circle and a cell.
  struct Begin {
    Collider* circle;
    Collider* cell;
    bool trigger;
  };
  /// Impacts one circle may have in one tick; after that it stops where the last one left it.
  static constexpr int kMaxImpactsPerTick = 4;

  /// Starts following a circle on a dynamic body; `localCentre` is its centre in the body's frame.
  void Add(Collider& circle, b2Body& body, b2Vec2 localCentre, float radius, bool trigger);
  void Remove(const Collider& circle);
  /// The circle's object moved to another layer.
  void SetLayer(const Collider& circle, int layer);
  size_t Count() const { return circles_.size(); }

  /// Before the Box2D step: every circle's contacts where it stands, then each solid circle's path
  /// for this tick (its velocity times `dt`) against the cells. A circle that strikes one is put
  /// where it last struck, with its rebound velocity slowed to cover just the rest of the tick, so
  /// Box2D's step carries it on from there and meets walls, balls and items on the real path. A
  /// body in free flight (Rigidbody::parked) is not stepped by Box2D: it is put at the end of its
  /// path, with its full velocity.
  void BeforeStep(const CellGrid& grid, const LayerTable& layers, float dt, std::vector<Begin>& begins);
  /// After it: the circles slowed for the step get their full speed back.
  void AfterStep();

 private:
  struct CellKey {
    int x, y;
    bool operator==(const CellKey&) const = default;
  };
  struct Circle {
    Collider* collider = nullptr;
    b2Body* body = nullptr;
    b2Vec2 localCentre{0.0f, 0.0f};
    float impactDistance = 0.0f;  ///< a solid circle rebounds this close to a cell
    float touchDistance = 0.0f;   ///< and touches it this close
    bool trigger = false;
    int layer = 0;  ///< its object's, kept here so a tick need not visit the object
    /// Set for the step after an impact: the share of the tick left, and the full velocity.
    bool slowed = false;
    float shareLeft = 0.0f;
    b2Vec2 fullVelocity{0.0f, 0.0f};
    std::vector<CellKey> touching;
  };

  void Resolve(Circle& c, b2Vec2 start, const CellGrid& grid, uint16_t mask, float dt, std::vector<Begin>& begins);
  /// The cells that the circle touches at `centre` become its touching set; new ones begin.
  void Touch(Circle& c, b2Vec2 centre, const CellGrid& grid, uint16_t mask, std::vector<Begin>& begins);

  struct Start {
    bool active = false;
    uint16_t mask = 0;
    b2Vec2 at{0.0f, 0.0f};
  };
  std::vector<Circle> circles_;
  std::vector<Start> starts_;
  std::vector<CellKey> scratch_;
};

}  // namespace skiprock::physics
