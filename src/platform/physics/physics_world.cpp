/*
 * Runs one world's fixed physics tick and keeps scene objects and Box2D bodies in agreement. A
 * step first brings filters up to date, then lets the cell grid handle free-flying circles, then
 * steps Box2D, copies the resulting placements to the objects and finally delivers the queued
 * begin events. Grid events are queued ahead of Box2D's, so handlers hear of them first. Colliders
 * and rigidbodies hold pointers into this world, and it holds pointers to them, so both sides must
 * be unhooked when either goes away.
 */
#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics {

namespace {
// Box2D angles are radians and object rotations are degrees: pi / 2 becomes 90.
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;
}

// Taking the table's current version means the first step refilters only if the matrix changes
// after this point.
PhysicsWorld::PhysicsWorld(engine::World& world)
    : world_(world), layers_(&LayerTable::Default()), b2world_(b2Vec2(0.0f, 0.0f)), listener_(*this) {
  b2BodyDef def;
  def.type = b2_staticBody;
  staticBody_ = b2world_.CreateBody(&def);
  b2world_.SetContactListener(&listener_);
  matrixVersion_ = layers_->version();
  world_.AddSystem(this);
}

// Components may outlive the physics, so their pointers into Box2D are cleared here. A Rigidbody
// with a null body then returns early from OnDestroy instead of asking for the physics again.
PhysicsWorld::~PhysicsWorld() {
  world_.RemoveSystem(this);
  for (Collider* c : fixtures_) {
    c->fixture_ = nullptr;
    c->body_ = nullptr;
  }
  grid_.ForEach([](int, int, const CellGrid::Cell& cell) { cell.collider->onGrid_ = false; });
  for (Rigidbody* r : bodies_) r->body_ = nullptr;
}

void PhysicsWorld::SetSimulating(bool simulating) {
  if (simulating == simulating_) return;
  simulating_ = simulating;
  // Free-flying bodies are landed while their world still simulates, before the loop below
  // switches the bodies off.
  if (!simulating_) freeFlight_.LandAll(bodies_);
  staticBody_->SetEnabled(simulating_);
  for (Rigidbody* r : bodies_) {
    if (r->body_ == nullptr) continue;
    // The body is placed at its object before it is enabled, so contacts start from where code
    // left the object.
    if (simulating_) r->SyncBodyToObject();
    r->body_->SetEnabled(simulating_ && r->gameObject().activeInHierarchy());
  }
}

// Runs inside Box2D's step, so it only records the pair. Fixtures without a collider in their user
// data are ignored, and one sensor of the two is enough to make the event a trigger.
void PhysicsWorld::Listener::BeginContact(b2Contact* contact) {
  auto* a = reinterpret_cast<Collider*>(contact->GetFixtureA()->GetUserData().pointer);
  auto* b = reinterpret_cast<Collider*>(contact->GetFixtureB()->GetUserData().pointer);
  if (a == nullptr || b == nullptr) return;
  const bool trigger = contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor();
  physics_.events_.push_back({a, b, trigger});
}

void PhysicsWorld::FixedStep(float dt) {
  if (!simulating_) return;
  RefilterAllIfMatrixChanged();
  events_.clear();
  if (!grid_.Empty() && cellContacts_.Count() > 0) {
    // Balls that nothing in Box2D can reach this tick leave it for the tick; the cells' contacts
    // come next: what the circles meet where the tick starts and on their way, before Box2D carries
    // the others on from there.
    if (freeFlightOn_) {
      freeFlight_.Decide(b2world_, bodies_, dt);
    } else if (freeFlight_.FreeCount() > 0) {
      freeFlight_.LandAll(bodies_);
    }
    cellBegins_.clear();
    cellContacts_.BeforeStep(grid_, *layers_, dt, cellBegins_);
    for (const CellContacts::Begin& b : cellBegins_) events_.push_back({b.circle, b.cell, b.trigger});
  } else if (freeFlight_.FreeCount() > 0) {
    freeFlight_.LandAll(bodies_);  // nothing would move them
  }
  b2world_.Step(dt, kVelocityIterations, kPositionIterations);
  cellContacts_.AfterStep();
  ++steps_;
  SyncBodiesToObjects();
  // Handlers may add or remove shapes; they never add events, so the list is stable.
  std::vector<Event> events;
  // Delivery walks a local list, leaving the member empty for the next step.
  events.swap(events_);
  for (const Event& e : events) Deliver(e);
}

void PhysicsWorld::SyncBodiesToObjects() {
  for (Rigidbody* r : bodies_) {
    b2Body* b = r->body_;
    if (b == nullptr || b->GetType() == b2_staticBody) continue;
    // Sleeping or disabled bodies have not moved and are skipped. A parked body is also disabled
    // in Box2D, yet it did move, so it is still copied.
    if (!r->parked_ && (!b->IsEnabled() || !b->IsAwake())) continue;
    engine::GameObject& o = r->gameObject();
    const b2Vec2 p = b->GetPosition();
    // The flag makes Rigidbody::OnTransformChanged ignore this write; without it each copied
    // placement would be set on the body again.
    r->syncing_ = true;
    o.SetPositionFromPhysics({p.x, p.y, o.position().z}, b->GetAngle() * kRadToDeg);
    r->syncing_ = false;
  }
}

namespace {
// Events of objects that an earlier handler of the same frame destroyed or switched off are dropped.
bool Deliverable(const Collider& c) { return !c.gameObject().IsDestroyed() && c.gameObject().activeInHierarchy(); }

// Tells self's object about other, component by component, then the object carrying self's body if
// that is a different one.
void Send(Collider& self, Collider& other, bool trigger) {
  engine::Contact contact{&self, &other, &other.gameObject()};
  engine::GameObject& obj = self.gameObject();
  auto notify = [&](engine::GameObject& target) {
    for (const auto& comp : target.components()) {
      engine::Component* c = comp.get();
      if (trigger) {
        target.world().Guarded("OnTriggerBegin", &target, [&] { c->OnTriggerBegin(contact); });
      } else {
        target.world().Guarded("OnContactBegin", &target, [&] { c->OnContactBegin(contact); });
      }
      // Any handler may destroy or switch off either object, so this is checked after every call
      // and the remaining components are then not told.
      if (!Deliverable(self) || !Deliverable(other)) return false;
    }
    return true;
  };
  if (!notify(obj)) return;
  // A shape on a child reports to the object that carries its body as well.
  Rigidbody* body = self.attachedBody();
  if (body != nullptr && &body->gameObject() != &obj) notify(body->gameObject());
}
}  // namespace

// Both sides are told, a first. If a's handlers removed either object, b hears nothing.
void PhysicsWorld::Deliver(const Event& e) {
  if (!Deliverable(*e.a) || !Deliverable(*e.b)) return;
  Send(*e.a, *e.b, e.trigger);
  if (!Deliverable(*e.a) || !Deliverable(*e.b)) return;
  Send(*e.b, *e.a, e.trigger);
}

// Reads the collider's fixture, so that must exist: call this after creating it and before
// destroying it.
void PhysicsWorld::ShapesChanged(Collider& c) {
  if (c.body_ != nullptr) c.body_->flightShapes_.stale = true;
  if (c.fixture_->GetBody()->GetType() == b2_staticBody) freeFlight_.StaticsChanged();
}

void PhysicsWorld::AddFixture(Collider& c) {
  ShapesChanged(c);
  c.slot_ = fixtures_.size();
  fixtures_.push_back(&c);
}

// Fills the gap with the last collider, so removal takes constant time but changes the order.
// Removing slot 1 of 4 moves the collider from slot 3 to slot 1 and updates its slot_. A collider
// that is not listed is left alone.
void PhysicsWorld::RemoveFixture(Collider& c) {
  const size_t slot = c.slot_;
  if (slot >= fixtures_.size() || fixtures_[slot] != &c) return;
  ShapesChanged(c);
  fixtures_[slot] = fixtures_.back();
  fixtures_[slot]->slot_ = slot;
  fixtures_.pop_back();
}

void PhysicsWorld::Refilter(Collider& c) {
  if (c.fixture_ == nullptr) return;
  const int layer = c.gameObject().layer();
  b2Filter filter;
  filter.categoryBits = layers_->CategoryBits(layer);
  filter.maskBits = layers_->MaskBits(layer);
  c.fixture_->SetFilterData(filter);
  ShapesChanged(c);
}

// Comparing version numbers keeps the usual step cheap; every fixture is refiltered only after a
// matrix change.
void PhysicsWorld::RefilterAllIfMatrixChanged() {
  if (layers_->version() == matrixVersion_) return;
  matrixVersion_ = layers_->version();
  for (Collider* c : fixtures_) Refilter(*c);
  freeFlight_.StaticsChanged();
}

void PhysicsWorld::AddBody(Rigidbody& r) { bodies_.push_back(&r); }

void PhysicsWorld::RemoveBody(Rigidbody& r) {
  bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), &r), bodies_.end());
}

}  // namespace skiprock::physics
