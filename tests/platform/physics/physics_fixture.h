#pragma once
// What the physics tests share: a component that records what reaches it, and a world made current
// for each test with makers for balls and ordinary Box2D boxes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics::testing {

struct Hits : engine::Component {
  int contacts = 0;
  int triggers = 0;
  engine::GameObject* lastOther = nullptr;
  std::vector<engine::GameObject*> others;  ///< every contact's other object, in order
  bool worldLockedInCallback = false;
  std::function<void(const engine::Contact&)> onContact;
  void OnContactBegin(const engine::Contact& c) override {
    ++contacts;
    lastOther = c.otherObject;
    others.push_back(c.otherObject);
    worldLockedInCallback |= PhysicsWorld::Of(world()).box2d().IsLocked();
    if (onContact) onContact(c);
  }
  void OnTriggerBegin(const engine::Contact& c) override {
    ++triggers;
    lastOther = c.otherObject;
  }
};

class WorldTest : public ::testing::Test {
 protected:
  explicit WorldTest(const char* name) : world(name) {}
  void SetUp() override { scope = std::make_unique<engine::World::Scope>(world); }
  void TearDown() override { scope.reset(); }

  /// A dynamic body with a circle of radius 0.25, moving.
  engine::GameObject* MakeBall(engine::Vec3 at, engine::Vec2 velocity, int layer) {
    engine::GameObject* ball = world.CreateObject("ball");
    ball->SetPosition(at);
    ball->SetLayer(layer);
    auto* body = ball->AddComponent<Rigidbody>(BodyType::Dynamic);
    ball->AddComponent<CircleCollider>(0.25f);
    body->SetVelocity(velocity);
    return ball;
  }
  /// A box on an object without a body: an ordinary Box2D shape.
  engine::GameObject* MakeBox(engine::Vec3 at, engine::Vec2 size, int layer) {
    engine::GameObject* box = world.CreateObject("box");
    box->SetPosition(at);
    box->SetLayer(layer);
    box->AddComponent<BoxCollider>(size);
    return box;
  }
  void Run(float seconds) {
    for (float t = 0; t < seconds; t += engine::World::kFixedStep) world.Step(engine::World::kFixedStep);
  }

  engine::World world;
  std::unique_ptr<engine::World::Scope> scope;
};

}  // namespace skiprock::physics::testing
