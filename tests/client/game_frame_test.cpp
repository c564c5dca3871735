// A scripted match drawn through the client's frame renderer into an offscreen target: owners'
// brick colours, creep bricks in their own picture, balls in their owner's picture, effects that
// fade away, the camera on the local base, the mini-map's framing. Each frame is saved as a PNG
// under <build>/test-artifacts/.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/ball/ball_base.h"
#include "game/map/battle_map.h"
#include "game/map/brick.h"
#include "game/net/network_object_pool.h"
#include "game/player/player.h"
#include "game/res/res_manager.h"
#include "game/rules/config.h"
#include "game/scene/templates.h"
#include "match_harness.h"
#include "offscreen_canvas.h"
#include "platform/engine/presentation.h"
#include "platform/netcode/network_object.h"
#include "platform/render/frame_renderer.h"

namespace skiprock::game {
namespace {

using engine::Vec2;
using engine::Vec3;
using render::SurfaceHandle;
using render::testing::AverageAround;
using render::testing::LoadPicture;
using render::testing::PixelAt;
using render::testing::Rgba;
using testing::MatchHarness;
using testing::Peer;

Rgba Bytes(engine::Color c) { return Rgba::Of(render::ToSdl(c)); }

/// The player whose brick colour is nearest to `c` (-1: the neutral colour is nearer than any).
int NearestBrickColour(Rgba c) {
  auto distance = [&](engine::Color colour) {
    const Rgba b = Bytes(colour);
    return std::abs(b.r - c.r) + std::abs(b.g - c.g) + std::abs(b.b - c.b);
  };
  int nearest = -1;
  int best = distance(Config::Get().PlayerNone);
  for (int j = 0; j < GameConfig::MaxPlayer; ++j) {
    if (const int d = distance(Config::Get().Players[j].BrickColor); d < best) best = d, nearest = j;
  }
  return nearest;
}

class GameFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(canvas.ok());
    server = &match.StartServer();
    a = &match.AddClient("a");
    b = &match.AddClient("b");
    ASSERT_TRUE(match.StepUntil([&] { return a->gm().OwnerPlayer && b->gm().OwnerPlayer && a->gm().BattleMap; }));
    pa = a->gm().OwnerPlayer->PlayerId();
    pb = b->gm().OwnerPlayer->PlayerId();
    base = a->gm().OwnerPlayer->BasePos.Value().xy();
    frames = std::make_unique<render::FrameRenderer>(canvas.renderer(), *canvas.textures, canvas.text.get());
    frames->options().zoom = 2.0f;
    match.StepSeconds(1.0f);  // the camera settles on the base
  }

  /// Draws client a's frame and reads it back; saved as `name`.
  SurfaceHandle Frame(const std::string& name) {
    a->In([&] { frames->Draw(*a->world, canvas.size()); });
    SurfaceHandle frame = canvas.window->ReadPixels();
    render::testing::SaveArtifact(frame.get(), name);
    return frame;
  }

  Vec2 Screen(Vec2 world) const { return frames->view().ToScreen(world); }
  Rgba At(SDL_Surface* frame, Vec2 world) const {
    const Vec2 p = Screen(world);
    return PixelAt(frame, static_cast<int>(p.x), static_cast<int>(p.y));
  }
  Brick* ServerBrickAt(Vec2 p) {
    return server->In([&] { return server->gm().BattleMap->GetBrickFromPos(Vec3(p)); });
  }

  render::testing::OffscreenCanvas canvas;
  MatchHarness match;
  Peer* server = nullptr;
  Peer* a = nullptr;
  Peer* b = nullptr;
  int pa = -1, pb = -1;
  Vec2 base;
  std::unique_ptr<render::FrameRenderer> frames;
};

TEST_F(GameFrameTest, TheCameraIsCentredOnTheLocalBase) {
  SurfaceHandle frame = Frame("camera_on_base");
  const Vec2 onScreen = Screen(a->gm().OwnerPlayer->gameObject().position().xy());
  EXPECT_NEAR(onScreen.x, canvas.size().x / 2, 1.5);
  EXPECT_NEAR(onScreen.y, canvas.size().y / 2, 1.5);
  // The base block's corner brick, outside the ring, shows the player's colour.
  EXPECT_TRUE(At(frame.get(), base + Vec2{1.0f, -1.0f}).Near(Bytes(Config::Get().Players[pa].BrickColor), 2))
      << At(frame.get(), base + Vec2{1.0f, -1.0f});
}

TEST_F(GameFrameTest, EachOwnersBricksShowItsBrickColourAndCreepBricksTheirOwnPicture) {
  const Vec2 mine = base + Vec2{3, 2}, theirs = base + Vec2{4, 2}, creep = base + Vec2{5, 2}, plain = base + Vec2{3, 4};
  server->In([&] {
    ServerBrickAt(mine)->ChangePlayerId(pa, false);
    ServerBrickAt(theirs)->ChangePlayerId(pb, false);
    Brick* c = ServerBrickAt(creep);
    c->OnRefreshCreep(6);
    server->gm().BattleMap->BrickChangeCreep(c->mapIndex, 6);
    ServerBrickAt(plain)->ChangePlayerId(-1, false);
  });
  match.Step(3);
  SurfaceHandle frame = Frame("owners_and_creep");
  const auto& players = Config::Get().Players;
  EXPECT_TRUE(At(frame.get(), mine).Near(Bytes(players[pa].BrickColor), 2)) << At(frame.get(), mine);
  EXPECT_TRUE(At(frame.get(), theirs).Near(Bytes(players[pb].BrickColor), 2)) << At(frame.get(), theirs);
  EXPECT_TRUE(At(frame.get(), plain).Near(Bytes(Config::Get().PlayerNone), 2)) << At(frame.get(), plain);

  // The creep brick: its picture untinted, beside its hit-point label in the middle.
  SurfaceHandle picture = LoadPicture(ResManager::Instance().creepSprite);
  ASSERT_TRUE(picture);
  const Vec2 probe = creep + Vec2{-0.25f, -0.3f};
  const Vec2 p = Screen(probe);
  const Rgba drawn = AverageAround(frame.get(), static_cast<int>(p.x), static_cast<int>(p.y), 2);
  const Rgba source = AverageAround(picture.get(), 16, 51, 5);
  EXPECT_TRUE(drawn.Near(source, 16)) << drawn << " vs the picture's " << source;
  EXPECT_FALSE(drawn.Near(Bytes(Config::Get().PlayerNone), 30)) << "not tinted like a neutral brick";
  const Vec2 label = Screen(creep);
  int lit = 0;
  for (int dy = -5; dy <= 5; ++dy) {
    for (int dx = -4; dx <= 4; ++dx) {
      const Rgba c = PixelAt(frame.get(), static_cast<int>(label.x) + dx, static_cast<int>(label.y) + dy);
      lit += c.r > 200 && c.g > 200 && c.b > 200;  // the stone has no white in its middle
    }
  }
  EXPECT_GE(lit, 4) << "the hit points are written on the creep brick";
}

TEST_F(GameFrameTest, ABallIsDrawnInItsOwnersPicture) {
  frames->options().zoom = 4.0f;
  BallBase* ball = server->In([&]() -> BallBase* {
    net::NetworkObject* object =
        NetworkObjectPool::Singleton()->GetNetworkObject(Templates().balls[0], Vec3(base + Vec2{0, 3}), 0.0f);
    auto* spawned = object->gameObject().GetComponent<BallBase>();
    spawned->Init({1.0f, 0.0f, 0.0f}, Vec3(base + Vec2{0, 3}), pa, 0);
    object->Spawn();
    return spawned;
  });
  ASSERT_NE(ball, nullptr);
  match.Step(3);
  BallBase* copy = nullptr;
  a->In([&] {
    net::NetworkObject* c = a->net->FindSpawned(ball->gameObject().GetComponent<net::NetworkObject>()->Id());
    copy = c ? c->gameObject().GetComponent<BallBase>() : nullptr;
  });
  ASSERT_NE(copy, nullptr);
  copy->text->text.clear();  // its hit points would cover the picture being compared
  SurfaceHandle frame = Frame("ball_of_owner");
  const Vec2 centre = Screen(copy->gameObject().position().xy());
  // The ball's body below its highlight: compared with the same spot of every player's ball picture.
  const float scale = copy->sprite->size.x * frames->view().pixelsPerUnit / 64.0f;
  const Rgba drawn =
      AverageAround(frame.get(), static_cast<int>(centre.x + 4 * scale), static_cast<int>(centre.y + 6 * scale), 3);
  int nearest = -1;
  int best = std::numeric_limits<int>::max();
  for (int j = 0; j < GameConfig::MaxPlayer; ++j) {
    SurfaceHandle picture = LoadPicture(ResManager::Instance().GetPlayerSprite(SpriteType::Ball, j));
    ASSERT_TRUE(picture);
    const Rgba source = AverageAround(picture.get(), 36, 36, 8);
    const int distance = std::abs(source.r - drawn.r) + std::abs(source.g - drawn.g) + std::abs(source.b - drawn.b);
    if (distance < best) best = distance, nearest = j;
  }
  EXPECT_EQ(nearest, pa) << "drawn " << drawn;
  EXPECT_LT(best, 45);
}

TEST_F(GameFrameTest, AnEndEffectFadesAwayAndIsGoneAfterItsFade) {
  // Beyond the wall, where nothing else moves or changes colour.
  const Vec2 at = base + Vec2{-4, 0};
  SurfaceHandle before = Frame("effect_before");
  BallBase* ball = server->In([&]() -> BallBase* {
    net::NetworkObject* object = NetworkObjectPool::Singleton()->GetNetworkObject(Templates().balls[3], Vec3(at), 0.0f);
    auto* spawned = object->gameObject().GetComponent<BallBase>();
    spawned->Init({0.0f, 0.0f, 0.0f}, Vec3(at), pa, 3);
    object->Spawn();
    spawned->OnBallEndClientRpc();
    return spawned;
  });
  ASSERT_NE(ball, nullptr);
  match.Step(2);
  SurfaceHandle during = Frame("effect_during");
  const Vec2 probe = at + Vec2{1.2f, 0.0f};  // inside the burst, clear of the ball itself
  EXPECT_FALSE(At(during.get(), probe).Near(At(before.get(), probe), 20)) << "the burst shows";
  match.StepSeconds(0.6f);
  SurfaceHandle after = Frame("effect_after");
  EXPECT_TRUE(At(after.get(), probe).Near(At(before.get(), probe), 2)) << "gone after its 0.5 s fade";
}

TEST_F(GameFrameTest, AFlyingBallsPulseFlashesRedAndFadesOut) {
  // The pulse only runs inside the flying ball's bounds (|x| <= 15, |y| <= 20): bring the base there.
  server->In([&] { server->gm().GetPlayerFromId(pa)->MoveBase({5.0f, 5.0f, 0.0f}); });
  match.StepSeconds(1.0f);
  const Vec2 at{5.0f, 8.0f};
  BallBase* ball = server->In([&]() -> BallBase* {
    net::NetworkObject* object = NetworkObjectPool::Singleton()->GetNetworkObject(Templates().balls[2], Vec3(at), 0.0f);
    auto* spawned = object->gameObject().GetComponent<BallBase>();
    spawned->Init({0.0f, 0.0f, 0.0f}, Vec3(at), pa, 2);
    object->Spawn();
    return spawned;
  });
  ASSERT_NE(ball, nullptr);
  match.Step(2);
  BallFly* copy = nullptr;
  a->In([&] {
    net::NetworkObject* c = a->net->FindSpawned(ball->gameObject().GetComponent<net::NetworkObject>()->Id());
    copy = c ? c->gameObject().GetComponent<BallFly>() : nullptr;
  });
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->FlyGo, nullptr);
  const Vec2 ring = copy->gameObject().position().xy() + Vec2{1.45f, 0.0f};  // on the pulse's rim
  ASSERT_TRUE(match.StepUntil([&] { return copy->FlyGo->activeInHierarchy(); }, 3.0f)) << "no pulse";
  SurfaceHandle flash = Frame("pulse_on");
  const Rgba lit = At(flash.get(), ring);
  EXPECT_GT(lit.r, lit.g + 60) << "the pulse is tinted red: " << lit;
  ASSERT_TRUE(match.StepUntil([&] { return !copy->FlyGo->activeInHierarchy(); }, 3.0f)) << "the pulse never ended";
  SurfaceHandle after = Frame("pulse_off");
  const Rgba faded = At(after.get(), ring);
  EXPECT_LT(faded.r, faded.g) << "after its fade the rim shows the field again: " << faded;
}

TEST_F(GameFrameTest, TheMinimapFramesTheWholeField) {
  Frame("minimap_frame");
  const render::TextureRegion* minimap = canvas.textures->Find(render::kMinimapTexture);
  ASSERT_NE(minimap, nullptr);
  EXPECT_EQ(minimap->width(), 63.0f * 4);
  EXPECT_EQ(minimap->height(), 79.0f * 4);
  // Read the render texture back by drawing it alone.
  canvas.Clear({0, 0, 0, 255});
  SDL_RenderCopy(canvas.renderer(), minimap->texture, nullptr, nullptr);
  SurfaceHandle frame = canvas.window->ReadPixels();
  render::testing::SaveArtifact(frame.get(), "minimap");
  const Vec2 size = canvas.size();
  // World x -31..32 spans the width, y 39..-40 the height: the local base is where the HUD puts its marker.
  const Vec2 corner = base + Vec2{1.0f, -1.0f};  // a base brick clear of the ring
  const Vec2 marker{(corner.x + 31.0f) * size.x / 63.0f, (39.0f - corner.y) * size.y / 79.0f};
  const Rgba there = PixelAt(frame.get(), static_cast<int>(marker.x), static_cast<int>(marker.y));
  EXPECT_EQ(NearestBrickColour(there), pa) << there;
  EXPECT_GE(frames->minimapDraws(), 1);
}

}  // namespace
}  // namespace skiprock::game
