// Physics through the wrapper: rebounds, the layer matrix, callbacks after the step, triggers.
#include <gtest/gtest.h>

#include <stdexcept>

#include <functional>

#include "physics_fixture.h"

namespace skiprock::physics {
namespace {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::World;

using testing::Hits;

// Drives ordinary Box2D shapes through the wrapper and checks what a ball does and which handlers
// hear of it. Most tests place a ball and walls with the makers below, let the world run, and read
// a Hits component; contact handlers run after the step, so they may change layers or destroy
// objects. Layers are defined before the world is made current. The last two tests use a
// LayerTable of their own, which keeps their names and pairs out of the default one.
class PhysicsTest : public testing::WorldTest {
 protected:
  PhysicsTest() : WorldTest("physics") {}
  void SetUp() override {
    LayerTable& t = LayerTable::Default();
    ballLayer = t.Define("test_ball");
    passLayer = t.Define("test_pass");
    solidLayer = t.Define("test_solid");
    t.SetCollision(ballLayer, ballLayer, false);
    t.SetCollision(ballLayer, solidLayer, true);
    t.SetCollision(ballLayer, passLayer, false);
    WorldTest::SetUp();
  }

  GameObject* Ball(Vec3 at, Vec2 velocity) { return MakeBall(at, velocity, ballLayer); }
  GameObject* Wall(Vec3 at, Vec2 size, int layer) { return MakeBox(at, size, layer); }

  int ballLayer = 0, passLayer = 0, solidLayer = 0;
};

TEST_F(PhysicsTest, ABallKeepsItsSpeedThroughRebounds) {
  // The speed is 13, from 12 and 5. The centre can move 8.5 between facing walls, so 5 s give 7
  // contacts in x and 3 in y, comfortably above the 8 asked for below.
  GameObject* ball = Ball({0, 0, 0}, {12, 5});
  auto* hits = ball->AddComponent<Hits>();
  Wall({5, 0, 0}, {1, 20}, solidLayer);
  Wall({-5, 0, 0}, {1, 20}, solidLayer);
  Wall({0, 5, 0}, {20, 1}, solidLayer);
  Wall({0, -5, 0}, {20, 1}, solidLayer);
  Run(5.0f);
  EXPECT_GE(hits->contacts, 8);
  EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().Magnitude(), 13.0f, 0.01f);
  EXPECT_LT(std::abs(ball->position().x), 4.5f) << "stayed inside the box";
  EXPECT_FALSE(hits->worldLockedInCallback) << "callbacks come after the step, never inside it";
}

TEST_F(PhysicsTest, TheMatrixDecidesWhatABallPassesThrough) {
  GameObject* passer = Ball({0, 0, 0}, {10, 0});
  Wall({3, 0, 0}, {1, 4}, passLayer);
  Run(1.0f);
  EXPECT_GT(passer->position().x, 5.0f) << "passed through an excluded layer";

  // Ten units above the first ball's path, so the two halves of the test do not touch each other.
  GameObject* bouncer = Ball({0, 10, 0}, {10, 0});
  auto* hits = bouncer->AddComponent<Hits>();
  GameObject* wall = Wall({3, 10, 0}, {1, 4}, solidLayer);
  Run(1.0f);
  EXPECT_LT(bouncer->position().x, 3.0f);
  EXPECT_LT(bouncer->GetComponent<Rigidbody>()->velocity().x, 0.0f);
  EXPECT_EQ(hits->lastOther, wall);
}

TEST_F(PhysicsTest, AHandlerMovingTheStruckShapeOntoTheBallsLayerLetsTheNextPassThrough) {
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  GameObject* brick = Wall({3, 0, 0}, {1, 1}, solidLayer);
  Wall({-3, 0, 0}, {1, 4}, solidLayer);
  // The rebound has already been worked out when this runs, so the new layer counts from the next
  // approach on.
  hits->onContact = [&](const engine::Contact& c) {
    if (c.otherObject == brick) brick->SetLayer(ballLayer);  // captured: now the ball's own colour
  };
  // Long enough to bounce at x = 2.25 and return to about -0.5, but too short to reach the far
  // wall, so the velocity checked below still comes from the brick.
  Run(0.5f);
  ASSERT_EQ(brick->layer(), ballLayer);
  ASSERT_LT(ball->GetComponent<Rigidbody>()->velocity().x, 0.0f);
  Run(1.5f);  // off the far wall and back through the captured brick
  EXPECT_GT(ball->position().x, 3.5f);
}

TEST_F(PhysicsTest, DisabledShapesAndDefaultBodyPlacement) {
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  GameObject* wall = Wall({3, 0, 0}, {1, 4}, solidLayer);
  wall->GetComponent<Collider>()->SetEnabled(false);
  Run(1.0f);
  EXPECT_GT(ball->position().x, 5.0f);
  // An object without a Rigidbody has no attached body to report, even though its shape belongs to
  // the world.
  EXPECT_EQ(wall->GetComponent<Collider>()->attachedBody(), nullptr);
}

TEST_F(PhysicsTest, ATriggerReportsOneBeginPerOverlapAndPushesNothing) {
  GameObject* ball = Ball({0, 0, 0}, {5, 0});
  auto* hits = ball->AddComponent<Hits>();
  GameObject* item = world.CreateObject("item");
  item->SetPosition({2, 0, 0});
  item->SetLayer(solidLayer);
  item->AddComponent<BoxCollider>(Vec2{1, 1})->isTrigger = true;
  // The flag was set after the shape had been attached, so it is attached anew to become a
  // trigger.
  item->GetComponent<Collider>()->SetEnabled(false);
  item->GetComponent<Collider>()->SetEnabled(true);
  auto* itemHits = item->AddComponent<Hits>();
  // The ball overlaps the item from x = 1.25 to 2.75, over many steps, yet each side hears of a
  // single begin.
  Run(1.0f);
  EXPECT_EQ(hits->triggers, 1);
  EXPECT_EQ(itemHits->triggers, 1);
  EXPECT_EQ(hits->contacts, 0);
  EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().x, 5.0f, 1e-4f);
}

TEST_F(PhysicsTest, AHandlerMayDestroyBothObjects) {
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  GameObject* brick = Wall({3, 0, 0}, {1, 1}, solidLayer);
  int handled = 0;
  hits->onContact = [&](const engine::Contact& c) {
    ++handled;
    world.Destroy(c.otherObject);
    // The ball owns the Hits whose handler is running, so this also covers an object destroyed
    // from inside its own callback.
    world.Destroy(ball);
  };
  // Taken before the run, since neither pointer may be used once the handler has destroyed the
  // objects.
  const auto ballId = ball->id(), brickId = brick->id();
  Run(1.0f);
  EXPECT_EQ(handled, 1) << "no events reach objects destroyed earlier in the frame";
  EXPECT_EQ(world.Get(ballId), nullptr);
  EXPECT_EQ(world.Get(brickId), nullptr);
  EXPECT_EQ(PhysicsWorld::Of(world).FixtureCount(), 0u);
}

TEST_F(PhysicsTest, AThrowingHandlerIsLoggedAndTheOtherHandlersStillRun) {
  // Has to exist before the run, so that the error is captured when the handler throws.
  engine::LogCapture log;
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* throwing = ball->AddComponent<Hits>();
  // Added after the throwing one on the same object, so it shows that an exception does not cut
  // the round of handlers short.
  auto* after = ball->AddComponent<Hits>();
  throwing->onContact = [](const engine::Contact&) { throw std::out_of_range("no such brick"); };
  Wall({3, 0, 0}, {1, 1}, solidLayer);
  ASSERT_NO_THROW(Run(1.0f));
  EXPECT_GE(throwing->contacts, 1);
  EXPECT_EQ(after->contacts, throwing->contacts) << "the next component of the object still hears of it";
  // The entry joins the callback's name, the object's name and the exception's text.
  EXPECT_GE(log.Count(engine::LogLevel::Error, "OnContactBegin of ball failed: no such brick", "physics"), 1u);
}

TEST_F(PhysicsTest, ShapesWithoutABodyShareOneStaticBody) {
  for (int i = 0; i < 100; ++i) Wall({static_cast<float>(i), 0, 0}, {1, 1}, solidLayer);
  PhysicsWorld& p = PhysicsWorld::Of(world);
  int fixtures = 0;
  // Box2D keeps a body's fixtures in a linked list, so they are counted by walking it.
  for (b2Fixture* f = p.sharedStaticBody()->GetFixtureList(); f; f = f->GetNext()) ++fixtures;
  EXPECT_EQ(fixtures, 100);
  // One body in total: the hundred walls have not brought any of their own.
  EXPECT_EQ(p.box2d().GetBodyCount(), 1);
}

TEST_F(PhysicsTest, AChildShapeRidesOnItsParentsBody) {
  GameObject* ball = Ball({0, 0, 0}, {5, 0});
  GameObject* pulse = ball->AddChild("pulse");
  pulse->SetLayer(solidLayer);
  auto* ring = pulse->AddComponent<CircleCollider>(1.0f);
  ring->isTrigger = true;
  ring->SetEnabled(false);
  ring->SetEnabled(true);
  // The child has no Rigidbody, so its shape attaches to the one found on its parent.
  EXPECT_EQ(ring->attachedBody(), ball->GetComponent<Rigidbody>());
  Run(0.5f);
  EXPECT_NEAR(pulse->position().x, ball->position().x, 1e-5f);
}

TEST(PhysicsLayers, UnknownNamesAreErrorsThatNameThem) {
  LayerTable t;
  const int brick = t.Define("brick");
  EXPECT_EQ(t.Index("brick"), brick);
  EXPECT_EQ(t.Define("brick"), brick) << "defining a name twice gives the same layer";
  // Index throws for an unknown name, and the message has to quote it. Find, checked below,
  // answers -1 instead, for callers that can do without the layer.
  try {
    t.Index("bricks");
    FAIL() << "no error";
  } catch (const UnknownLayerError& e) {
    EXPECT_NE(std::string(e.what()).find("\"bricks\""), std::string::npos);
  }
  EXPECT_EQ(t.Find("nope"), -1);
}

TEST(PhysicsLayers, TheMatrixIsSymmetricBits) {
  LayerTable t;
  const int a = t.Define("a"), b = t.Define("b");
  t.SetCollision(a, a, false);
  // Set in one order and read in the other below, to show that a single call covers both
  // directions.
  t.SetCollision(a, b, false);
  EXPECT_FALSE(t.Collides(a, a));
  EXPECT_FALSE(t.Collides(b, a));
  // This pair was never set, so it shows that new layers collide until told otherwise.
  EXPECT_TRUE(t.Collides(b, b));
  // The bits handed to Box2D must agree with Collides(): a's mask leaves out b's category, while
  // b's mask still holds its own.
  EXPECT_EQ(t.MaskBits(a) & t.CategoryBits(b), 0);
  EXPECT_NE(t.MaskBits(b) & t.CategoryBits(b), 0);
}

}  // namespace
}  // namespace skiprock::physics
