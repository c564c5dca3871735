#include "bare_world.h"

#include <vector>

#include "platform/physics/cell_grid.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::bench {

void StepProfile::Add(const b2Profile& p) {
  step += p.step * 1e-3;
  collide += p.collide * 1e-3;
  solve += p.solve * 1e-3;
  broadphase += p.broadphase * 1e-3;
  toi += p.solveTOI * 1e-3;
}

BareWorld::BareWorld(const b2World& source) : BareWorld(source, nullptr, nullptr) {}

BareWorld::BareWorld(const b2World& source, const physics::CellGrid& cells, const physics::LayerTable& layers)
    : BareWorld(source, &cells, &layers) {}

BareWorld::BareWorld(const b2World& source, const physics::CellGrid* cells, const physics::LayerTable* layers)
    : world_(source.GetGravity()) {
  world_.SetAllowSleeping(source.GetAllowSleeping());
  world_.SetWarmStarting(source.GetWarmStarting());
  world_.SetContinuousPhysics(source.GetContinuousPhysics());
  world_.SetSubStepping(source.GetSubStepping());
  world_.SetAutoClearForces(source.GetAutoClearForces());
  world_.SetContactListener(&listener_);
  // Box2D puts new bodies at the front of its list: copying back to front keeps the order.
  std::vector<const b2Body*> bodies;
  for (const b2Body* b = source.GetBodyList(); b != nullptr; b = b->GetNext()) bodies.push_back(b);
  for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
    // The first body made is the shared static one, which held the bricks (made before the walls)
    // when they were Box2D shapes: they go there again, first, so the tree is built in that order.
    const bool shared = it == bodies.rbegin() && (*it)->GetType() == b2_staticBody;
    CopyBody(**it, shared ? cells : nullptr, layers);
  }
}

void BareWorld::AddCells(b2Body& ground, const physics::CellGrid& cells, const physics::LayerTable& layers) {
  cells.ForEach([&](int x, int y, const physics::CellGrid::Cell& cell) {
    b2PolygonShape box;
    box.SetAsBox(0.5f, 0.5f, b2Vec2(static_cast<float>(x), static_cast<float>(y)), 0.0f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.friction = 0.0f;
    fd.restitution = 1.0f;
    fd.restitutionThreshold = 0.0f;
    fd.filter.categoryBits = layers.CategoryBits(cell.layer);
    fd.filter.maskBits = layers.MaskBits(cell.layer);
    ground.CreateFixture(&fd);
    ++fixtures_;
  });
}

void BareWorld::CopyBody(const b2Body& body, const physics::CellGrid* cells, const physics::LayerTable* layers) {
  b2BodyDef def;
  def.type = body.GetType();
  def.position = body.GetPosition();
  def.angle = body.GetAngle();
  def.linearVelocity = body.GetLinearVelocity();
  def.angularVelocity = body.GetAngularVelocity();
  def.linearDamping = body.GetLinearDamping();
  def.angularDamping = body.GetAngularDamping();
  def.allowSleep = body.IsSleepingAllowed();
  def.awake = body.IsAwake();
  def.fixedRotation = body.IsFixedRotation();
  def.bullet = body.IsBullet();
  // A ball flying free of Box2D this tick is one of its bodies all the same.
  const auto* rigidbody = reinterpret_cast<const physics::Rigidbody*>(const_cast<b2Body&>(body).GetUserData().pointer);
  def.enabled = body.IsEnabled() || (rigidbody != nullptr && rigidbody->parked());
  def.gravityScale = body.GetGravityScale();
  b2Body* copy = world_.CreateBody(&def);
  if (cells != nullptr && layers != nullptr) AddCells(*copy, *cells, *layers);

  std::vector<const b2Fixture*> fixtures;
  for (const b2Fixture* f = body.GetFixtureList(); f != nullptr; f = f->GetNext()) fixtures.push_back(f);
  for (auto it = fixtures.rbegin(); it != fixtures.rend(); ++it) {
    const b2Fixture& f = **it;
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2FixtureDef fd;
    switch (f.GetType()) {
      case b2Shape::e_circle:
        circle = *static_cast<const b2CircleShape*>(f.GetShape());
        fd.shape = &circle;
        break;
      case b2Shape::e_polygon:
        polygon = *static_cast<const b2PolygonShape*>(f.GetShape());
        fd.shape = &polygon;
        break;
      case b2Shape::e_edge:
        edge = *static_cast<const b2EdgeShape*>(f.GetShape());
        fd.shape = &edge;
        break;
      default: continue;  // the engine makes no chains
    }
    fd.friction = f.GetFriction();
    fd.restitution = f.GetRestitution();
    fd.restitutionThreshold = f.GetRestitutionThreshold();
    fd.density = f.GetDensity();
    fd.isSensor = f.IsSensor();
    fd.filter = f.GetFilterData();
    copy->CreateFixture(&fd);
    ++fixtures_;
  }
  // The copied velocity and wake state hold once the body has its mass.
  copy->SetLinearVelocity(body.GetLinearVelocity());
  copy->SetAngularVelocity(body.GetAngularVelocity());
  copy->SetAwake(body.IsAwake());
}

void BareWorld::Step(float dt, int velocityIterations, int positionIterations) {
  world_.Step(dt, velocityIterations, positionIterations);
  profile_.Add(world_.GetProfile());
}

}  // namespace skiprock::bench
