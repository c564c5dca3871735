// One physics step with 300 moving balls among 4,096 static bricks: through the wrapper (the
// engine world's fixed tick, event delivery and body-to-object sync included), with the bricks as
// Box2D shapes and with them on the cell grid (balls in free flight where nothing else is near),
// beside the same bodies built directly on Box2D with a listener that only records the begin events.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_quick.h"
#include "platform/engine/random.h"
#include "platform/engine/world.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace {

using namespace skiprock;

constexpr int kGrid = 64;  // 64 x 64 = 4,096 bricks, one per whole-number cell
constexpr int kBalls = 300;
constexpr float kBallRadius = 0.25f;
// At the bare world's 0.02 s step a ball covers 12 * 0.02 = 0.24 units, just under its radius of
// 0.25.
constexpr float kBallSpeed = 12.0f;

// Most bricks belong to the ball's own colour and let it through; every seventh and the outer ring
// rebound it, as another player's territory would.
bool Solid(int x, int y) { return x == 0 || y == 0 || x == kGrid - 1 || y == kGrid - 1 || (x * kGrid + y) % 7 == 0; }

struct BallStart {
  float x, y, vx, vy;
};

// The fixed seed gives both worlds the same 300 starts. Cells may repeat: balls do not collide
// with one another, so two can start in one place.
std::vector<BallStart> BallStarts() {
  engine::Random random(7);
  std::vector<BallStart> starts;
  while (static_cast<int>(starts.size()) < kBalls) {
    const int x = random.Range(2, kGrid - 2), y = random.Range(2, kGrid - 2);
    // A ball that started on a solid brick would overlap it from the first step, so such a cell is
    // drawn again.
    if (Solid(x, y)) continue;
    const float angle = random.Value() * 6.2831853f;
    // Adding 0.0f makes the int a float, since braces refuse the narrowing conversion. Every ball
    // has speed 12; only the direction differs.
    starts.push_back({x + 0.0f, y + 0.0f, kBallSpeed * std::cos(angle), kBallSpeed * std::sin(angle)});
  }
  return starts;
}

struct Sink : engine::Component {
  uint64_t events = 0;
  void OnContactBegin(const engine::Contact&) override { ++events; }
};

// Builds the world and settles it before the timed loop, so only Step is measured. The flag
// changes nothing but SetGridCell, which keeps the two wrapper variants comparable.
void WrapperStep(benchmark::State& state, bool bricksOnGrid) {
  physics::LayerTable& layers = physics::LayerTable::Default();
  const int ball = layers.Define("bench_ball"), own = layers.Define("bench_own"), other = layers.Define("bench_other");
  // These three pairs match the filter bits in BM_BareBox2dStep: a ball meets only the "other"
  // bricks.
  layers.SetCollision(ball, ball, false);
  layers.SetCollision(ball, own, false);
  layers.SetCollision(ball, other, true);

  engine::World world("bench");
  engine::World::Scope scope(world);
  engine::GameObject* root = world.CreateObject("bricks");
  for (int x = 0; x < kGrid; ++x) {
    for (int y = 0; y < kGrid; ++y) {
      engine::GameObject* brick = root->AddChild("brick");
      brick->SetPosition({x + 0.0f, y + 0.0f, 0});
      // Cell (3, 4) gives 3 * 64 + 4 = 196 = 28 * 7, so it is solid; (3, 5) gives 197 and lets
      // balls through.
      brick->SetLayer(Solid(x, y) ? other : own);
      brick->AddComponent<physics::BoxCollider>(engine::Vec2{1, 1})->SetGridCell(bricksOnGrid);
    }
  }
  for (const BallStart& s : BallStarts()) {
    engine::GameObject* b = world.CreateObject("ball");
    b->SetPosition({s.x, s.y, 0});
    b->SetLayer(ball);
    auto* body = b->AddComponent<physics::Rigidbody>(physics::BodyType::Dynamic);
    b->AddComponent<physics::CircleCollider>(kBallRadius);
    b->AddComponent<Sink>();
    body->SetVelocity({s.vx, s.vy});
  }
  for (int i = 0; i < 50; ++i) world.Step(engine::World::kFixedStep);  // settle into steady contacts
  for (auto _ : state) world.Step(engine::World::kFixedStep);
  // The counters are read after the loop, so they describe the world as the last step left it.
  state.counters["bodies"] = physics::PhysicsWorld::Of(world).box2d().GetBodyCount();
  state.counters["contacts"] = physics::PhysicsWorld::Of(world).box2d().GetContactCount();
  state.counters["proxies"] = physics::PhysicsWorld::Of(world).box2d().GetProxyCount();
  state.counters["free"] = static_cast<double>(physics::PhysicsWorld::Of(world).FreeFlyingCount());
}

void BM_WrapperStep(benchmark::State& state) { WrapperStep(state, false); }
void BM_WrapperStepBricksOnGrid(benchmark::State& state) { WrapperStep(state, true); }

// Keeps raw fixture pointers, which stay valid because the benchmark destroys no fixture while it
// steps.
class RecordingListener : public b2ContactListener {
 public:
  std::vector<std::pair<b2Fixture*, b2Fixture*>> begins;
  void BeginContact(b2Contact* c) override { begins.emplace_back(c->GetFixtureA(), c->GetFixtureB()); }
};

void BM_BareBox2dStep(benchmark::State& state) {
  // One bit per kind. Box2D lets two fixtures touch only if each one's mask holds the other's
  // category: ball and kOther pass, ball and ball fail as 4 & 1 = 0.
  constexpr uint16_t kBall = 1, kOwn = 2, kOther = 4;
  b2World world(b2Vec2(0, 0));
  RecordingListener listener;
  // The world keeps only the pointer, so the listener has to live as long as the world is stepped.
  world.SetContactListener(&listener);
  b2BodyDef staticDef;
  // All bricks are fixtures of this one static body, so the bare count is 1 + 300 = 301 bodies,
  // with 4,096 + 300 = 4,396 proxies.
  b2Body* ground = world.CreateBody(&staticDef);
  for (int x = 0; x < kGrid; ++x) {
    for (int y = 0; y < kGrid; ++y) {
      b2PolygonShape box;
      // SetAsBox takes half extents: 0.5 makes a 1 x 1 brick centred on its cell, touching its
      // neighbours without gaps.
      box.SetAsBox(0.5f, 0.5f, b2Vec2(x + 0.0f, y + 0.0f), 0.0f);
      b2FixtureDef fd;
      // CreateFixture clones the shape, so a pointer to a local is enough.
      fd.shape = &box;
      fd.friction = 0.0f;
      fd.restitution = 1.0f;
      // With a threshold of zero even slow impacts bounce; otherwise Box2D treats them as
      // inelastic and balls would lose speed.
      fd.restitutionThreshold = 0.0f;
      fd.filter.categoryBits = Solid(x, y) ? kOther : kOwn;
      fd.filter.maskBits = Solid(x, y) ? kBall : 0;
      ground->CreateFixture(&fd);
    }
  }
  for (const BallStart& s : BallStarts()) {
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.position.Set(s.x, s.y);
    bd.fixedRotation = true;
    bd.gravityScale = 0.0f;
    b2Body* body = world.CreateBody(&bd);
    b2CircleShape circle;
    circle.m_radius = kBallRadius;
    b2FixtureDef fd;
    fd.shape = &circle;
    fd.friction = 0.0f;
    fd.restitution = 1.0f;
    fd.restitutionThreshold = 0.0f;
    fd.density = 1.0f;
    fd.filter.categoryBits = kBall;
    fd.filter.maskBits = kOther;
    body->CreateFixture(&fd);
    body->SetLinearVelocity(b2Vec2(s.vx, s.vy));
  }
  for (int i = 0; i < 50; ++i) world.Step(0.02f, 8, 3);
  for (auto _ : state) {
    // Drops the previous step's pairs, and at first those of the settling steps. clear() keeps the
    // capacity, so recording seldom allocates in the timed loop.
    listener.begins.clear();
    world.Step(0.02f, 8, 3);
  }
  state.counters["bodies"] = world.GetBodyCount();
  state.counters["contacts"] = world.GetContactCount();
  state.counters["proxies"] = world.GetProxyCount();
}

// Must stay above the registrations: dynamic initialization follows the order in the file, and
// they would otherwise read 0.
const double kRunSeconds = skiprock::bench::QuickOr(2.0);
BENCHMARK(BM_BareBox2dStep)->Unit(benchmark::kMicrosecond)->MinTime(kRunSeconds);
BENCHMARK(BM_WrapperStep)->Unit(benchmark::kMicrosecond)->MinTime(kRunSeconds);
BENCHMARK(BM_WrapperStepBricksOnGrid)->Unit(benchmark::kMicrosecond)->MinTime(kRunSeconds);

}  // namespace

// Stands outside the unnamed namespace because the macro defines main, which has to be global.
BENCHMARK_MAIN();
