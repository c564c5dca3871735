// Shapes on the cell grid: which shapes go there, rebounds off faces, seams and corners, layers and
// switches that change what a ball meets, and trigger rings.
#include <gtest/gtest.h>

#include <cmath>

#include "physics_fixture.h"
#include "platform/physics/cell_sweep.h"

namespace skiprock::physics {
namespace {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::World;

using testing::Hits;

class CellGridTest : public testing::WorldTest {
 protected:
  CellGridTest() : WorldTest("cells") {}
  void SetUp() override {
    // The default table is shared and this runs before each test, so every pair the tests lean on
    // is set here outright instead of relying on what an earlier test left behind.
    LayerTable& t = LayerTable::Default();
    ballLayer = t.Define("cell_ball");
    solidLayer = t.Define("cell_solid");
    ringLayer = t.Define("cell_ring");
    ringOnlyLayer = t.Define("cell_ring_only");
    // Balls of this layer pass through each other, which also lets them fly free: a layer that
    // meets itself keeps its balls in Box2D.
    t.SetCollision(ballLayer, ballLayer, false);
    t.SetCollision(ballLayer, solidLayer, true);
    t.SetCollision(ringLayer, solidLayer, true);
    // Keeps a ring from reporting the ball that carries it.
    t.SetCollision(ringLayer, ballLayer, false);
    // Cells on this layer let the ball through and are met by its ring alone, so a test can count
    // triggers without any rebound.
    t.SetCollision(ringOnlyLayer, ballLayer, false);
    t.SetCollision(ringOnlyLayer, ringLayer, true);
    WorldTest::SetUp();
  }

  // Only asks for a place on the grid. The collider stays an ordinary Box2D shape when it is off
  // the whole cells, is not a unit box or finds its cell taken, so a test that depends on the grid
  // must keep to free whole cells.
  GameObject* Cell(Vec3 at, int layer, Vec2 size = {1, 1}) {
    GameObject* cell = MakeBox(at, size, layer);
    cell->GetComponent<Collider>()->SetGridCell(true);
    return cell;
  }
  GameObject* Ball(Vec3 at, Vec2 velocity) { return MakeBall(at, velocity, ballLayer); }
  Vec2 VelocityOf(GameObject* ball) { return ball->GetComponent<Rigidbody>()->velocity(); }

  int ballLayer = 0, solidLayer = 0, ringLayer = 0, ringOnlyLayer = 0;
};

TEST_F(CellGridTest, OnlyUnitBoxesOnWholeCellsWithoutABodyGoOnTheGrid) {
  PhysicsWorld& p = PhysicsWorld::Of(world);
  EXPECT_TRUE(Cell({3, 4, 0}, solidLayer)->GetComponent<Collider>()->OnGrid());
  EXPECT_FALSE(Cell({3.5f, 0, 0}, solidLayer)->GetComponent<Collider>()->OnGrid()) << "off the whole cells";
  EXPECT_FALSE(Cell({6, 0, 0}, solidLayer, {2, 1})->GetComponent<Collider>()->OnGrid()) << "not a unit box";
  // The first box keeps the cell; the latecomer at the same place falls back to Box2D.
  EXPECT_FALSE(Cell({3, 4, 0}, solidLayer)->GetComponent<Collider>()->OnGrid()) << "the cell is taken";
  EXPECT_EQ(p.grid().Count(), 1u);
  EXPECT_EQ(p.FixtureCount(), 3u) << "the others stay ordinary Box2D shapes";

  // Fetched before the move, because the lookup at (3, 4) gives null afterwards.
  Collider* moved = p.grid().At(3, 4)->collider;
  // No step runs between the move and the checks, so the grid has to follow a new position at
  // once.
  moved->gameObject().SetPosition({-2, 1, 0});
  EXPECT_EQ(p.grid().At(3, 4), nullptr);
  ASSERT_NE(p.grid().At(-2, 1), nullptr);
  moved->SetGridCell(false);
  EXPECT_EQ(p.grid().Count(), 0u);
  EXPECT_TRUE(moved->HasFixture()) << "back in Box2D at once";
}

TEST_F(CellGridTest, ABallReboundsOffASeamAndACornerAsOffSolidSquares) {
  // A flat row: the ball lands exactly on the seam between two cells and leaves mirrored.
  GameObject* left = Cell({0, 0, 0}, solidLayer);
  GameObject* right = Cell({1, 0, 0}, solidLayer);
  GameObject* seamBall = Ball({-1.255f, 2.5f, 0}, {8, -8});  // lands on x = 0.5
  auto* seam = seamBall->AddComponent<Hits>();
  // Going from x = -1.255 to 0.5 at 8 a second takes about 0.22 s, so the run ends just after the
  // rebound.
  Run(0.25f);
  // Only y may flip. A ball that caught on a cell's corner at the seam would have its x velocity
  // changed as well.
  EXPECT_NEAR(VelocityOf(seamBall).x, 8.0f, 1e-3f);
  EXPECT_NEAR(VelocityOf(seamBall).y, 8.0f, 1e-3f);
  EXPECT_EQ(seam->contacts, 2) << "it touches both cells, as Box2D's boxes would report";
  // Both contacts begin together and their order is not fixed, so either one passes.
  EXPECT_TRUE((seam->others == std::vector<GameObject*>{left, right}) ||
              (seam->others == std::vector<GameObject*>{right, left}));

  // A lone cell struck square on its corner sends the ball straight back.
  Cell({10, 0, 0}, solidLayer);
  // The near corner is at (9.5, -0.5), 1.5 away on both axes, so equal speeds carry the centre
  // straight at it. The normal is then the diagonal and both components turn round.
  GameObject* cornerBall = Ball({8, -2, 0}, {6, 6});
  Run(0.4f);
  EXPECT_NEAR(VelocityOf(cornerBall).x, -6.0f, 1e-3f);
  EXPECT_NEAR(VelocityOf(cornerBall).y, -6.0f, 1e-3f);
  EXPECT_LT(cornerBall->position().x, 9.3f);
}

TEST_F(CellGridTest, LayersAndSwitchesDecideWhatABallMeets) {
  GameObject* cell = Cell({3, 0, 0}, ballLayer);  // the ball's own colour: it passes
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  // Half a second at 10 a second covers 5 units, enough to come out beyond the cell, which ends at
  // x = 3.5.
  Run(0.5f);
  EXPECT_GT(ball->position().x, 4.0f);
  EXPECT_EQ(hits->contacts, 0);

  // The ball went through untouched and still has its velocity, so resetting the position is
  // enough here. After the rebound below the velocity has to be set again too.
  ball->SetPosition({0, 0, 0});
  cell->SetLayer(solidLayer);  // captured by someone else: now it rebounds the ball
  Run(0.5f);
  EXPECT_LT(ball->position().x, 2.5f);
  EXPECT_LT(VelocityOf(ball).x, 0.0f);
  // The counter runs over the whole test, so this is the first contact in both runs together.
  EXPECT_EQ(hits->contacts, 1);

  ball->SetPosition({0, 0, 0});
  ball->GetComponent<Rigidbody>()->SetVelocity({10, 0});
  cell->GetComponent<Collider>()->SetEnabled(false);
  Run(0.5f);
  EXPECT_GT(ball->position().x, 4.0f) << "a switched-off cell is not there";
  cell->GetComponent<Collider>()->SetEnabled(true);
  ball->SetPosition({0, 0, 0});
  ball->GetComponent<Rigidbody>()->SetVelocity({10, 0});
  Run(0.5f);
  EXPECT_LT(VelocityOf(ball).x, 0.0f) << "and back once switched on";
}

TEST_F(CellGridTest, ATriggerRingReportsEachCellItBeginsToOverlapOnce) {
  // Cells that the ball passes and only its ring meets.
  for (int x = 2; x <= 4; ++x) Cell({static_cast<float>(x), 0, 0}, ringOnlyLayer);
  GameObject* ball = Ball({0, 0, 0}, {4, 0});
  ball->SetLayer(ballLayer);
  GameObject* ring = ball->AddChild("ring");
  ring->SetLayer(ringLayer);
  auto* shape = ring->AddComponent<CircleCollider>(1.5f);
  shape->isTrigger = true;
  shape->SetEnabled(false);  // re-attached as a trigger
  shape->SetEnabled(true);
  auto* hits = ball->AddComponent<Hits>();
  auto* ringHits = ring->AddComponent<Hits>();
  // The ring's front goes from 1.5 to 1.5 + 4 * 0.3 = 2.7. That passes the near faces at 1.5 and
  // 2.5 but not the one at 3.5, so the cell at 4 stays unreported.
  Run(0.3f);
  EXPECT_EQ(ringHits->triggers, 2) << "the cells at 2 and 3 come within reach, each once";
  EXPECT_EQ(hits->contacts, 0);
  EXPECT_NEAR(VelocityOf(ball).x, 4.0f, 1e-4f) << "a trigger pushes nothing";
}

TEST_F(CellGridTest, BallsFlyFreeOfBox2dUntilSomethingItHoldsComesWithinReach) {
  PhysicsWorld& p = PhysicsWorld::Of(world);
  for (int y = -3; y <= 3; ++y) Cell({8, static_cast<float>(y), 0}, solidLayer);  // a brick row at x = 8
  GameObject* wall = world.CreateObject("wall");                                  // an ordinary Box2D shape at x = -8
  wall->SetPosition({-8, 0, 0});
  wall->SetLayer(solidLayer);
  wall->AddComponent<BoxCollider>(Vec2{1, 8});
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  auto* body = ball->GetComponent<Rigidbody>();

  // One step is enough for the world to take the ball out of Box2D.
  world.Step(World::kFixedStep);
  EXPECT_TRUE(body->parked());
  EXPECT_FALSE(body->body()->IsEnabled()) << "out of Box2D while nothing it holds is near";
  EXPECT_EQ(p.FreeFlyingCount(), 1u);
  // The brick face at x = 7.5 is reached in under 0.75 s, so one second covers the rebound and
  // ends with the ball still far from the wall.
  Run(1.0f);  // off the bricks at x = 8, still free, and back towards the wall
  ASSERT_EQ(hits->contacts, 1);
  // The ball flies along y = 0, so it must be the middle brick of the row that reports the
  // contact.
  EXPECT_EQ(hits->others.front(), &p.grid().At(8, 0)->collider->gameObject());
  EXPECT_LT(body->velocity().x, 0.0f);
  EXPECT_TRUE(body->parked());
  Run(1.5f);  // the wall: Box2D has the ball back in time to rebound it and report the contact
  ASSERT_EQ(hits->contacts, 2);
  EXPECT_EQ(hits->others.back(), wall);
  EXPECT_GT(body->velocity().x, 0.0f);
  // The wall's face is at x = -7.5, so a centre beyond -7.3 would mean the ball had sunk into it.
  EXPECT_GT(ball->position().x, -7.3f) << "it never went into the wall";
  // The speed has to survive one rebound in free flight and one in Box2D.
  EXPECT_NEAR(body->velocity().Magnitude(), 10.0f, 1e-3f);
}

TEST_F(CellGridTest, ABallMovedToAnotherLayerMeetsAtOnceWhatThatLayerMeets) {
  LayerTable& t = LayerTable::Default();
  const int ghostLayer = t.Define("cell_ghost");
  // The new layer is already counted, so the loop also switches off ghosts meeting each other.
  for (int layer = 0; layer < t.Count(); ++layer) t.SetCollision(ghostLayer, layer, false);  // it meets nothing
  Cell({2, 0, 0}, solidLayer);
  Cell({6, 0, 0}, solidLayer);
  GameObject* wall = world.CreateObject("wall");  // a Box2D shape, which a free ball must be back in time for
  wall->SetPosition({-5, 5, 0});
  wall->SetLayer(solidLayer);
  wall->AddComponent<BoxCollider>(Vec2{1, 4});
  GameObject* toCell = Ball({0, 0, 0}, {10, 0});
  GameObject* toWall = Ball({0, 5, 0}, {-10, 0});
  toCell->SetLayer(ghostLayer);
  toWall->SetLayer(ghostLayer);
  auto* cellHits = toCell->AddComponent<Hits>();
  auto* wallHits = toWall->AddComponent<Hits>();
  // After 0.3 s the balls are near x = 3 and x = -3: the first is past the cell at 2, and both are
  // still short of the faces at 5.5 and -4.5 that they should strike next.
  Run(0.3f);
  EXPECT_EQ(cellHits->contacts, 0) << "a ghost passes the first cell";
  ASSERT_GT(toCell->position().x, 2.5f);
  ASSERT_TRUE(toWall->GetComponent<Rigidbody>()->parked());
  // The layer changes in mid-flight, so anything worked out earlier about what the ball can meet
  // no longer holds. Were it kept, both balls would go on as ghosts, and the second would not be
  // back in Box2D for the wall.
  toCell->SetLayer(ballLayer);
  toWall->SetLayer(ballLayer);
  Run(0.3f);
  EXPECT_EQ(cellHits->contacts, 1) << "the second cell rebounds a ball on its new layer";
  EXPECT_LT(VelocityOf(toCell).x, 0.0f);
  ASSERT_EQ(wallHits->contacts, 1) << "the wall too: the ball came back into Box2D";
  EXPECT_EQ(wallHits->others.front(), wall);
  EXPECT_GT(VelocityOf(toWall).x, 0.0f);
}

TEST_F(CellGridTest, ABallPutToSleepInFreeFlightStopsAndStaysAsleepBackInBox2d) {
  // Far out of the way; it is there so that the grid is not empty, without which the ball would
  // not fly free.
  Cell({50, 50, 0}, solidLayer);
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* body = ball->GetComponent<Rigidbody>();
  world.Step(World::kFixedStep);
  ASSERT_TRUE(body->parked());
  // The ball is out of Box2D at this point, so the sleep has to stop the free flight itself and
  // still hold when the body is handed back.
  body->Sleep();
  const float x = ball->position().x;
  Run(0.2f);
  // The position is compared without a tolerance, as even one more step of flight would count as a
  // failure.
  EXPECT_FLOAT_EQ(ball->position().x, x);
  EXPECT_FALSE(body->parked());
  EXPECT_TRUE(body->body()->IsEnabled());
  EXPECT_FALSE(body->IsAwake());
}

TEST_F(CellGridTest, BallsThatMayMeetAreBothInBox2dAndThoseThatMayNotStayFree) {
  PhysicsWorld& p = PhysicsWorld::Of(world);
  Cell({50, 50, 0}, solidLayer);  // the grid must hold something for the cell contacts to run
  const int rivalLayer = LayerTable::Default().Define("cell_rival");
  LayerTable::Default().SetCollision(ballLayer, rivalLayer, true);
  // A layer that meets itself never flies free (its own reach would count); a player's does not.
  LayerTable::Default().SetCollision(rivalLayer, rivalLayer, false);
  GameObject* a = Ball({-3, 0, 0}, {10, 0});
  GameObject* b = Ball({3, 0, 0}, {-10, 0});
  b->SetLayer(rivalLayer);
  auto* hitsA = a->AddComponent<Hits>();
  GameObject* c = Ball({-3, 5, 0}, {10, 0});
  GameObject* d = Ball({3, 5, 0}, {-10, 0});  // same layer as c: they pass through each other
  world.Step(World::kFixedStep);
  EXPECT_EQ(p.FreeFlyingCount(), 4u) << "far apart at first";
  // Each pair starts 6 apart and closes at 20 a second, so it meets or crosses after 0.3 s. By the
  // end c and d are well past each other.
  Run(0.6f);
  EXPECT_EQ(hitsA->contacts, 1) << "the two rivals met in Box2D";
  EXPECT_LT(a->GetComponent<Rigidbody>()->velocity().x, 0.0f);
  EXPECT_GT(b->GetComponent<Rigidbody>()->velocity().x, 0.0f);
  EXPECT_GT(c->position().x, 2.0f);
  EXPECT_LT(d->position().x, -2.0f);
  EXPECT_TRUE(c->GetComponent<Rigidbody>()->parked()) << "balls that cannot meet never left free flight";
}

TEST_F(CellGridTest, AFreeBallStillTakesItemsOnItsWayAndStrikesABaseThatMovesInFront) {
  Cell({50, 50, 0}, solidLayer);  // the grid must hold something for the cell contacts to run
  GameObject* item = MakeBox({4, 0, 0}, {0.6f, 0.6f}, solidLayer);
  auto* trigger = item->GetComponent<Collider>();
  trigger->isTrigger = true;
  trigger->SetEnabled(false);  // re-attached as a trigger
  trigger->SetEnabled(true);
  GameObject* base = world.CreateObject("base");
  // Parked 20 units off the path, so it has no say in the first part of the flight.
  base->SetPosition({0, 20, 0});
  base->SetLayer(solidLayer);
  base->AddComponent<Rigidbody>(BodyType::Kinematic);
  base->AddComponent<CircleCollider>(0.45f);

  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  world.Step(World::kFixedStep);
  ASSERT_TRUE(ball->GetComponent<Rigidbody>()->parked());
  // At 10 a second this takes the ball past the item at x = 4 while leaving it short of x = 9,
  // where the base is put next.
  Run(0.6f);
  EXPECT_EQ(hits->triggers, 1) << "the item on its path";
  EXPECT_NEAR(ball->GetComponent<Rigidbody>()->velocity().x, 10.0f, 1e-4f);

  // The ball was flying free when nothing stood here, so the way ahead must be looked at again as
  // the base moves, not just once at the start.
  base->SetPosition({9, 0, 0});  // moved by code into the ball's path
  Run(0.5f);
  EXPECT_EQ(hits->contacts, 1);
  EXPECT_EQ(hits->lastOther, base);
  EXPECT_LT(ball->GetComponent<Rigidbody>()->velocity().x, 0.0f);
}

TEST_F(CellGridTest, AWorldThatDoesNotSimulateMovesNothingAndHoldsNothingInBox2d) {
  PhysicsWorld& p = PhysicsWorld::Of(world);
  Cell({5, 0, 0}, solidLayer);
  GameObject* wall = world.CreateObject("wall");
  wall->SetPosition({-5, 0, 0});
  wall->SetLayer(solidLayer);
  wall->AddComponent<BoxCollider>(Vec2{1, 4});
  GameObject* ball = Ball({0, 0, 0}, {10, 0});
  auto* hits = ball->AddComponent<Hits>();
  p.SetSimulating(false);
  for (int i = 0; i < 50; ++i) {
    // The ball also has a velocity of 10, which must add nothing: the last position set is 49 *
    // 0.05 = 2.45, and that is where it has to stay.
    ball->SetPosition({static_cast<float>(i) * 0.05f, 0, 0});  // moved by code, as corrections do
    world.Step(World::kFixedStep);
  }
  EXPECT_EQ(p.box2d().GetProxyCount(), 0);
  EXPECT_EQ(hits->contacts, 0);
  EXPECT_FLOAT_EQ(ball->position().x, 2.45f) << "where code put it last";

  p.SetSimulating(true);
  // From 2.45 the ball reaches the cell's face at 4.5 in about 0.2 s and the wall's at -4.5 some
  // 0.9 s later. The run stops before it could strike the cell again.
  Run(1.5f);
  EXPECT_GT(p.box2d().GetProxyCount(), 0);
  EXPECT_EQ(hits->contacts, 2) << "the cell and the wall, from where it stood";
}

TEST(CellSweep, FacesCornersAndLeaving) {
  struct Case {
    const char* name;
    b2Vec2 from, motion;
    bool hits;
    // The share of the motion covered at first touch, from 0 to 1; it counts for nothing when no
    // hit is expected.
    float t;
    b2Vec2 normal;
  };
  // With radius 0.25 and a half cell of 0.5, a face is touched when the centre is 0.75 away: from
  // -2 that is 1.25 of 2, or 0.625. At the corner the centre stops at 0.5 + 0.25 * 0.7071 = 0.6768
  // on each axis, giving 0.6616. A circle that already overlaps hits at 0 when moving in but not
  // when moving out, so it can leave.
  const Case cases[] = {
      {"face head on", {-2, 0}, {2, 0}, true, 0.625f, {-1, 0}},
      {"face from above", {0.2f, 2}, {0, -2}, true, 0.625f, {0, 1}},
      {"corner on the diagonal", {2, 2}, {-2, -2}, true, 0.6616117f, {0.7071068f, 0.7071068f}},
      {"passing the corner", {-2, 0.8f}, {4, 0}, false, 0, {0, 0}},
      {"too short", {-2, 0}, {1, 0}, false, 0, {0, 0}},
      {"overlapping and moving in", {-0.6f, 0}, {0.5f, 0}, true, 0, {-1, 0}},
      {"overlapping and leaving", {-0.6f, 0}, {-0.5f, 0}, false, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    const auto hit = SweepCircleAgainstCell(c.from, c.motion, b2Vec2(0, 0), 0.25f);
    // Has to stop the test on a mismatch, since the lines below read the hit.
    ASSERT_EQ(hit.has_value(), c.hits) << c.name;
    if (!hit) continue;
    EXPECT_NEAR(hit->t, c.t, 1e-4f) << c.name;
    EXPECT_NEAR(hit->normal.x, c.normal.x, 1e-4f) << c.name;
    EXPECT_NEAR(hit->normal.y, c.normal.y, 1e-4f) << c.name;
  }
}

}  // namespace
}  // namespace skiprock::physics
