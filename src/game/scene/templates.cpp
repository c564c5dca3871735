/*
 * Describes how the battle map, player, balls, item and explosion effect are put together, as
 * functions that fill an empty root object with components and children. MakeTemplates pairs each
 * function with a name, and Templates() keeps the one instance whose addresses go into the pool
 * rows, the Networked() list and the exploding ball's effect link. The ball builders share
 * BuildBallParts and add only what sets their type apart. Components that refer to children or to
 * other components are given their pointers once those exist.
 */
#include "game/scene/templates.h"

#include <cmath>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/item.h"
#include "game/player/player.h"
#include "game/scene/game_layers.h"
#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/netcode/network_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

namespace skiprock::game {

namespace {

using engine::GameObject;
using engine::SpriteRenderer;
using engine::TextLabel;
using engine::Vec2;

constexpr int kEnergySlots = 5;

void BuildBattleMap(GameObject& root) {
  root.AddComponent<net::NetworkObject>();
  root.AddComponent<BattleMap>();
}

void BuildPlayer(GameObject& root) {
  root.AddComponent<net::NetworkObject>();
  root.AddComponent<physics::Rigidbody>(physics::BodyType::Kinematic);
  root.AddComponent<physics::CircleCollider>(kBaseRadius);
  auto* base = root.AddComponent<SpriteRenderer>();
  base->sprite = "textures/base";
  base->size = {2.9f, 2.9f};  // a ring around the 3 x 3 base block
  base->order = 2;

  GameObject* start = root.AddChild("startPos");
  auto* character = start->AddComponent<SpriteRenderer>();
  character->size = {1.7f, 1.7f};
  character->order = 3;

  GameObject* energy = root.AddChild("energyRoot");
  energy->SetActive(false);  // the owner's client shows it
  for (int i = 0; i < kEnergySlots; ++i) {
    GameObject* slot = energy->AddChild("slot" + std::to_string(i));
    // Slots run clockwise from the top in steps of 36 degrees: 90, 54, 18, -18 and -54. The factor
    // below turns degrees into radians, so slot 2 sits at about (1.16, 0.38) from the base's
    // centre.
    const float angle = 90.0f - 36.0f * static_cast<float>(i);
    slot->SetLocalPosition({1.22f * std::cos(angle * 0.0174532925f), 1.22f * std::sin(angle * 0.0174532925f), 0.0f});
    GameObject* pip = slot->AddChild("energy");
    auto* sprite = pip->AddComponent<SpriteRenderer>();
    sprite->sprite = "textures/energy";
    sprite->size = {0.38f, 0.38f};
    sprite->order = 4;
  }

  GameObject* aim = root.AddChild("aimLine");
  aim->SetActive(false);
  auto* line = aim->AddComponent<SpriteRenderer>();
  line->sprite = "textures/aim_line";
  line->size = {3.2f, 0.4f};
  line->pivot = {0.0f, 0.5f};  // starts at the base and points along the aim
  line->order = 1;

  auto* player = root.AddComponent<Player>();
  player->startPos = start;
  player->energyRoot = energy;
  player->aimLine = aim;
}

// Every ball: a dynamic body with a rebounding circle, its picture and its hit-point label.
template <class Ball>
Ball* BuildBallParts(GameObject& root) {
  root.AddComponent<net::NetworkObject>();
  auto* body = root.AddComponent<physics::Rigidbody>(physics::BodyType::Dynamic);
  body->bullet = true;
  root.AddComponent<physics::CircleCollider>(kBallRadius);
  TextLabel* text = nullptr;
  // An undrawn world (a bot's) holds hundreds of pooled balls: no picture, no label.
  if (root.world().drawn()) {
    auto* sprite = root.AddComponent<SpriteRenderer>();
    // Twice the radius makes the picture 0.5 units across, exactly the width of the collider.
    sprite->size = {2 * kBallRadius, 2 * kBallRadius};
    sprite->order = 5;
    GameObject* label = root.AddChild("hpText");
    text = label->AddComponent<TextLabel>();
    text->height = 0.3f;
  }
  auto* ball = root.AddComponent<Ball>();
  // Null in an undrawn world, so code that writes the label has to check it first.
  ball->text = text;
  return ball;
}

void BuildBall(GameObject& root) { BuildBallParts<BallBase>(root); }

// A ball with an extra child that carries a larger trigger circle, separate from the ball's own
// rebounding one. The child gets a layer of its own, so the collision matrix can treat the pulse
// differently from the ball.
void BuildFlyingBall(GameObject& root) {
  // The pulse sits on the ball's body; it is switched on for half a second at a time.
  GameObject* pulse = root.AddChild("FlyGo");
  pulse->SetLayer(physics::LayerTable::Default().Index(kExplosionLayer));
  pulse->SetActive(false);
  auto* ring = pulse->AddComponent<physics::CircleCollider>(kPulseRadius);
  ring->isTrigger = true;
  auto* flash = pulse->AddComponent<SpriteRenderer>();
  flash->sprite = "textures/effects/pulse";
  // The flash is 3 units across, so what is seen matches the reach of the trigger circle.
  flash->size = {2 * kPulseRadius, 2 * kPulseRadius};
  flash->order = 4;
  auto* ball = BuildBallParts<BallFly>(root);
  ball->FlyGo = pulse;
}

void BuildExplodingBall(GameObject& root) {
  auto* ball = BuildBallParts<BallBase>(root);
  // Needs the finished static instance. MakeTemplates must therefore only store this function and
  // not run it, since calling Templates() during its own initialisation is undefined behaviour in
  // C++.
  ball->endEffectGo = &Templates().explosionEffect;
}

void BuildItem(GameObject& root) {
  root.AddComponent<net::NetworkObject>();
  root.SetLayer(physics::LayerTable::Default().Index(kBrickLayer));
  auto* shape = root.AddComponent<physics::BoxCollider>(Vec2{kItemSize, kItemSize});
  // The 0.6-unit box is a trigger, so a ball is not meant to bounce off the item. The picture
  // below comes to 1.5 * 0.6 = 0.9 units.
  shape->isTrigger = true;
  auto* sprite = root.AddComponent<SpriteRenderer>();
  sprite->size = {1.5f * kItemSize, 1.5f * kItemSize};  // drawn larger than it takes, to be seen
  sprite->order = 3;
  auto* item = root.AddComponent<Item>();
  item->collider = shape;
}

// Carries no NetworkObject, in keeping with its absence from Networked().
void BuildExplosionEffect(GameObject& root) {
  auto* sprite = root.AddComponent<SpriteRenderer>();
  sprite->sprite = "textures/effects/explosion";
  sprite->size = {6.0f, 6.0f};
  sprite->order = 6;
}

GameTemplates MakeTemplates() {
  GameTemplates t;
  t.battleMap = {"BattleMap", BuildBattleMap};
  t.player = {"Player", BuildPlayer};
  // Types 0, 1 and 4 share one builder, so their templates differ only in name.
  t.balls[0] = {"Ball0", BuildBall};
  t.balls[1] = {"Ball1", BuildBall};
  t.balls[2] = {"Ball2", BuildFlyingBall};
  t.balls[3] = {"Ball3", BuildExplodingBall};
  t.balls[4] = {"Ball4", BuildBall};
  t.item = {"Item", BuildItem};
  t.explosionEffect = {"ExplosionEffect", BuildExplosionEffect};
  return t;
}

}  // namespace

// The battle map, player and item come first, then the balls by type. BuildGameScene registers
// templates in this order, so a change here changes the registration order. The pointers refer to
// members of this object and are valid only while it lives.
std::vector<const engine::Template*> GameTemplates::Networked() const {
  std::vector<const engine::Template*> all{&battleMap, &player, &item};
  for (const auto& b : balls) all.push_back(&b);
  return all;
}

const GameTemplates& Templates() {
  // Both statics are initialised on the first call, in this order, and a concurrent caller waits
  // for them. From then on the addresses stay fixed, which the pool rows and the stored template
  // pointers rely on.
  static GameTemplates templates = MakeTemplates();
  // The pool rows point into the one process-wide instance, so they are filled in once it exists.
  static const bool rowsFilled = [] {
    GameTemplates& t = templates;
    t.poolRows = {{&t.balls[0], 60}, {&t.balls[1], 4}, {&t.balls[2], 4},
                  {&t.balls[3], 4},  {&t.balls[4], 4}, {&t.item, 20}};
    return true;
  }();
  (void)rowsFilled;
  return templates;
}

}  // namespace skiprock::game
