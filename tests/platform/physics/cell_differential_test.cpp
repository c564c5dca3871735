// Grid contacts against Box2D: thousands of seeded shots through the same field twice, once with
// the bricks on the cell grid and once with them as Box2D boxes, each ball capturing what it strikes
// and having its speed reset as the game does. For every shot the first contact (the objects whose
// contacts began in the first tick that had any) and the direction the ball left it in are compared
// within kDirectionToleranceDegrees; each shot that differs is named, and the share that agrees must
// stay above kFirstContactAgreement. The known differences are two: a ball that strikes the seam
// between two bricks of a flat row, where Box2D's boxes snag it on the neighbour's corner (the
// grid's rows rebound it as one face), and a brick beside a wall, where the grid's brick and Box2D's
// wall each answer in the same tick. The share of shots whose next contacts agree as well is
// reported, not asserted: rebounds are chaotic, so a hair's difference grows into another path.
// A third run keeps every ball in Box2D (no free flight): its first contacts must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/random.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::physics {
namespace {

using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using engine::World;

constexpr int kHalf = 5;  // bricks on x, y in [-5, 5], walls on the ring at 6
constexpr int kLayouts = 40;
constexpr int kShotsPerLayout = 60;
constexpr int kContactsCompared = 4;
constexpr int kMaxTicks = 200;
/// The stated tolerance on the direction a ball leaves its first contact with.
constexpr float kDirectionToleranceDegrees = 2.0f;
/// The least share of shots whose first contact agrees.
constexpr double kFirstContactAgreement = 0.95;
constexpr int kWallTag = 1000;
constexpr int kItemTag = 2000;

struct Layers {
  int own, rival, neutral, wall;
};

Layers DefineLayers() {
  LayerTable& t = LayerTable::Default();
  Layers l{t.Define("diff_own"), t.Define("diff_rival"), t.Define("diff_neutral"), t.Define("diff_wall")};
  const int all[] = {l.own, l.rival, l.neutral, l.wall};
  for (int a : all) {
    for (int b : all) t.SetCollision(a, b, false);
  }
  for (int player : {l.own, l.rival}) {
    t.SetCollision(player, l.neutral, true);
    t.SetCollision(player, l.wall, true);
  }
  t.SetCollision(l.own, l.rival, true);
  return l;
}

/// One contact as the ball saw it: the tick, what it struck, and how it left.
struct Hit {
  int tick;
  int tag;
  Vec2 velocity;
};

struct Shooter : engine::Component {
  std::map<const GameObject*, int>* tags = nullptr;
  const int* tick = nullptr;
  int ownLayer = 0;
  float speed = 0;
  std::vector<Hit> hits;
  void OnContactBegin(const engine::Contact& c) override {
    auto* body = gameObject().GetComponent<Rigidbody>();
    const Vec2 v = body->velocity();
    const int tag = tags->count(c.otherObject) ? tags->at(c.otherObject) : -1;
    hits.push_back({*tick, tag, v});
    // The game's rules: a struck brick of another colour is captured, and the ball's speed is reset.
    if (tag >= 0 && tag < kWallTag && c.otherObject->layer() != ownLayer) c.otherObject->SetLayer(ownLayer);
    if (v.x != 0.0f || v.y != 0.0f) body->SetVelocity(v.Normalized() * speed);
  }
};

/// A field of bricks of mixed colours with holes, walls around and a few inside, and items.
struct Field {
  World world;
  std::map<const GameObject*, int> tags;
  std::vector<GameObject*> bricks;
  std::vector<int> brickLayers;
  int tick = 0;

  uint64_t freeTicks = 0;  ///< ball-ticks flown free of Box2D

  Field(const Layers& l, uint64_t seed, bool onGrid, bool freeFlight = true) : world(onGrid ? "grid" : "tree", seed) {
    World::Scope scope(world);
    PhysicsWorld::Of(world).SetFreeFlight(freeFlight);
    engine::Random r(seed);
    GameObject* root = world.CreateObject("bricks");
    int tag = 0;
    for (int y = -kHalf; y <= kHalf; ++y) {
      for (int x = -kHalf; x <= kHalf; ++x) {
        const float roll = r.Value();
        if (roll < 0.08f) continue;  // a hole: corners and lone bricks
        if (roll < 0.11f) {
          Wall(Vec2{static_cast<float>(x), static_cast<float>(y)}, l.wall, kWallTag + tag++);
          continue;
        }
        const int layer = roll < 0.5f ? l.own : (roll < 0.8f ? l.neutral : l.rival);
        GameObject* brick = root->AddChild("brick");
        brick->SetPosition({static_cast<float>(x), static_cast<float>(y), 0});
        brick->SetLayer(layer);
        brick->AddComponent<BoxCollider>(Vec2{1, 1})->SetGridCell(onGrid);
        tags[brick] = static_cast<int>(bricks.size());
        bricks.push_back(brick);
        brickLayers.push_back(layer);
        if (r.Value() < 0.05f) Item(brick->position(), l.neutral, kItemTag + static_cast<int>(bricks.size()));
      }
    }
    for (int i = -kHalf - 1; i <= kHalf + 1; ++i) {
      const float a = static_cast<float>(i), edge = static_cast<float>(kHalf + 1);
      for (Vec2 at : {Vec2{a, -edge}, Vec2{a, edge}, Vec2{-edge, a}, Vec2{edge, a}}) Wall(at, l.wall, kWallTag + tag++);
    }
  }

  void Wall(Vec2 at, int layer, int tag) {
    GameObject* wall = world.CreateObject("wall");
    wall->SetPosition({at.x, at.y, 0});
    wall->SetLayer(layer);
    wall->AddComponent<BoxCollider>(Vec2{1, 1});
    tags[wall] = tag;
  }

  void Item(Vec3 at, int layer, int tag) {
    GameObject* item = world.CreateObject("item");
    item->SetPosition(at);
    item->SetLayer(layer);
    auto* shape = item->AddComponent<BoxCollider>(Vec2{0.6f, 0.6f});
    shape->isTrigger = true;
    shape->SetEnabled(false);  // re-attached as a trigger
    shape->SetEnabled(true);
    tags[item] = tag;
  }

  void ResetColours() {
    for (size_t i = 0; i < bricks.size(); ++i) bricks[i]->SetLayer(brickLayers[i]);
  }

  /// Fires one ball and returns its contacts.
  std::vector<Hit> Shoot(const Layers& l, Vec2 from, Vec2 velocity, float speed) {
    World::Scope scope(world);
    ResetColours();
    GameObject* ball = world.CreateObject("ball");
    ball->SetPosition({from.x, from.y, 0});
    ball->SetLayer(l.own);
    auto* body = ball->AddComponent<Rigidbody>(BodyType::Dynamic);
    body->bullet = true;
    ball->AddComponent<CircleCollider>(0.25f);
    auto* shooter = ball->AddComponent<Shooter>();
    shooter->tags = &tags;
    shooter->tick = &tick;
    shooter->ownLayer = l.own;
    shooter->speed = speed;
    body->SetVelocity(velocity);
    for (tick = 0; tick < kMaxTicks && static_cast<int>(shooter->hits.size()) < kContactsCompared; ++tick) {
      world.Step(World::kFixedStep);
      freeTicks += PhysicsWorld::Of(world).FreeFlyingCount();
    }
    std::vector<Hit> hits = shooter->hits;
    world.Destroy(ball);
    world.Step(0.0f);
    return hits;
  }
};

/// The tags that began in the first tick with any contact (sorted), and the velocity after it.
struct FirstContact {
  std::vector<int> tags;
  Vec2 velocity;
  bool any = false;
};

FirstContact First(const std::vector<Hit>& hits) {
  FirstContact f;
  if (hits.empty()) return f;
  f.any = true;
  for (const Hit& h : hits) {
    if (h.tick != hits.front().tick) break;
    f.tags.push_back(h.tag);
    f.velocity = h.velocity;
  }
  std::sort(f.tags.begin(), f.tags.end());
  return f;
}

float AngleBetweenDegrees(Vec2 a, Vec2 b) {
  const float dot = (a.x * b.x + a.y * b.y) / (a.Magnitude() * b.Magnitude());
  return std::acos(std::clamp(dot, -1.0f, 1.0f)) * 57.29578f;
}

std::string Tags(const std::vector<int>& tags) {
  std::ostringstream out;
  for (int t : tags) out << t << ' ';
  return out.str();
}

TEST(CellDifferential, FirstContactsAndReboundsAgreeWithBox2d) {
  const Layers l = DefineLayers();
  int shots = 0, firstAgree = 0, silent = 0, sameCellsOtherDirection = 0;
  int nextCompared = 0, nextAgree = 0;
  int sameWithoutFreeFlight = 0;
  size_t nextWithoutFreeFlight = 0, nextComparedWithoutFreeFlight = 0;
  uint64_t freeTicks = 0;
  std::vector<std::string> disagreements;
  for (int layout = 0; layout < kLayouts; ++layout) {
    const uint64_t seed = 1000 + static_cast<uint64_t>(layout);
    Field grid(l, seed, true), tree(l, seed, false), boxed(l, seed, true, false);
    engine::Random r(seed * 7 + 3);
    for (int shot = 0; shot < kShotsPerLayout; ++shot) {
      // Start in the centre of a cell the ball may stand in: its own colour or a hole.
      Vec2 from{};
      for (int attempt = 0; attempt < 100; ++attempt) {
        from = {static_cast<float>(r.Range(-kHalf, kHalf + 1)), static_cast<float>(r.Range(-kHalf, kHalf + 1))};
        bool blocked = false;
        for (const auto& [object, tag] : grid.tags) {
          const Vec3 p = object->position();
          if (tag >= kItemTag || p.x != from.x || p.y != from.y) continue;
          blocked = tag >= kWallTag || grid.brickLayers[static_cast<size_t>(tag)] != l.own;
        }
        if (!blocked) break;
      }
      const float speeds[] = {12.0f, 20.0f, 36.0f};
      const float speed = speeds[r.Range(0, 3)];
      const float angle = r.Value() * 6.2831853f;
      const Vec2 velocity{speed * std::cos(angle), speed * std::sin(angle)};
      const std::vector<Hit> a = grid.Shoot(l, from, velocity, speed);
      const std::vector<Hit> b = tree.Shoot(l, from, velocity, speed);
      const std::vector<Hit> c = boxed.Shoot(l, from, velocity, speed);
      ++shots;
      // Free flight must change nothing: the same grid world with every ball kept in Box2D.
      const FirstContact fc = First(c), fa0 = First(a);
      if (fa0.tags == fc.tags && (fa0.velocity - fc.velocity).Magnitude() <= 1e-3f) ++sameWithoutFreeFlight;
      for (size_t i = 1; i < a.size() && i < c.size(); ++i) nextWithoutFreeFlight += a[i].tag == c[i].tag;
      nextComparedWithoutFreeFlight += std::max(a.size(), c.size()) > 1 ? std::max(a.size(), c.size()) - 1 : 0;

      const FirstContact fa = First(a), fb = First(b);
      if (!fa.any && !fb.any) {
        ++silent;
        continue;
      }
      const bool sameTags = fa.tags == fb.tags;
      const float off = fa.any && fb.any ? AngleBetweenDegrees(fa.velocity, fb.velocity) : 180.0f;
      if (sameTags && off <= kDirectionToleranceDegrees) {
        ++firstAgree;
      } else {
        char text[256];
        std::snprintf(text, sizeof text,
                      "layout %d shot %d: from (%.0f, %.0f) at %.0f/s, angle %.3f rad: grid struck [%s] leaving (%.3f, "
                      "%.3f), Box2D [%s] leaving (%.3f, %.3f), %.2f degrees apart",
                      layout, shot, static_cast<double>(from.x), static_cast<double>(from.y),
                      static_cast<double>(speed), static_cast<double>(angle), Tags(fa.tags).c_str(),
                      static_cast<double>(fa.velocity.x), static_cast<double>(fa.velocity.y), Tags(fb.tags).c_str(),
                      static_cast<double>(fb.velocity.x), static_cast<double>(fb.velocity.y), static_cast<double>(off));
        disagreements.emplace_back(text);
        if (sameTags) ++sameCellsOtherDirection;
      }
      // The next contacts: same objects in the same order.
      for (size_t i = 1; i < static_cast<size_t>(kContactsCompared); ++i) {
        if (i >= a.size() && i >= b.size()) break;
        ++nextCompared;
        if (i < a.size() && i < b.size() && a[i].tag == b[i].tag) ++nextAgree;
      }
    }
    freeTicks += grid.freeTicks;
  }
  const int struck = shots - silent;
  const double agreement = static_cast<double>(firstAgree) / std::max(1, struck);
  std::printf(
      "cell differential: %d shots, %d with no contact in either; first contact agrees in %d of %d (%.2f%%); "
      "of the %zu that differ, %d struck the same cells and left in another direction, %zu struck other "
      "cells; next contacts (up to %d per shot) agree in %d of %d (%.1f%%)\n",
      shots, silent, firstAgree, struck, 100.0 * agreement, disagreements.size(), sameCellsOtherDirection,
      disagreements.size() - static_cast<size_t>(sameCellsOtherDirection), kContactsCompared - 1, nextAgree,
      nextCompared, 100.0 * nextAgree / std::max(1, nextCompared));
  for (const std::string& d : disagreements) std::printf("  differs: %s\n", d.c_str());
  std::printf(
      "free flight: %llu ball-ticks flown free; without it, the first contact is the same in "
      "%d of %d shots and the next contacts in %zu of %zu\n",
      static_cast<unsigned long long>(freeTicks), sameWithoutFreeFlight, shots, nextWithoutFreeFlight,
      nextComparedWithoutFreeFlight);
  EXPECT_GT(freeTicks, 0u) << "the shots must fly free of Box2D some of the time";
  EXPECT_EQ(sameWithoutFreeFlight, shots) << "free flight changed a first contact";
  RecordProperty("first_contact_agreement_permille", static_cast<int>(1000.0 * agreement));
  RecordProperty("next_contacts_agreement_percent", static_cast<int>(100.0 * nextAgree / std::max(1, nextCompared)));
  EXPECT_GE(agreement, kFirstContactAgreement) << disagreements.size() << " shots differ (listed above)";
  EXPECT_GT(struck, shots * 9 / 10) << "the shots must mostly strike something to prove anything";
}

}  // namespace
}  // namespace skiprock::physics
