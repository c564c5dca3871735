// The frame renderer draws moving pictures and the camera where the world's motion history puts
// them between steps, not where their objects stand.
#include <gtest/gtest.h>

#include "offscreen_canvas.h"
#include "platform/engine/motion_history.h"
#include "platform/engine/presentation.h"
#include "platform/engine/world.h"
#include "platform/render/frame_renderer.h"

namespace skiprock::render {
namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr float kSpeed = 6.0f;

class Walker : public engine::Component {
 public:
  void Update(float dt) override {
    const engine::Vec3 p = gameObject().position();
    gameObject().SetPosition({p.x + kSpeed * dt, p.y, p.z});
  }
};
// The camera keeps the walker in the middle, as the game's camera keeps the own base.
class Follow : public engine::Component {
 public:
  engine::GameObject* target = nullptr;
  void LateUpdate(float) override {
    const engine::Vec3 t = target->position();
    gameObject().SetPosition({t.x, t.y, gameObject().position().z});
  }
};

TEST(DrawnMotion, SpritesAndTheCameraAreDrawnAtTheMomentBetweenSteps) {
  testing::OffscreenCanvas canvas;
  ASSERT_TRUE(canvas.ok());
  engine::World world;
  engine::World::Scope scope(world);
  engine::GameObject* walker = world.CreateObject("walker");
  walker->AddComponent<engine::SpriteRenderer>()->sprite = "textures/ball/ball_1";
  walker->AddComponent<Walker>();
  ASSERT_NE(world.mainCamera(), nullptr);
  world.mainCamera()->AddComponent<Follow>()->target = walker;
  FrameRenderer frames(canvas.renderer(), *canvas.textures, canvas.text.get());
  frames.Draw(world, canvas.size());  // the first frame makes the window's motion history

  auto& motion = world.Service<engine::MotionHistory>();
  for (int step = 1; step <= 30; ++step) {
    world.Step(kStep);
    for (double lead : {0.0, 0.5}) {
      motion.SetLead(lead * kStep);
      frames.Draw(world, canvas.size());
      if (step < 5) continue;
      // One step behind the moment drawn: (step + lead - 1) steps of walking.
      const double drawnX = kSpeed * kStep * (step + lead - 1.0);
      EXPECT_NEAR(frames.view().centre.x, drawnX, 1e-3) << "step " << step << " lead " << lead;
      const auto& quads = frames.worldRenderer().lastQuads();
      ASSERT_EQ(quads.size(), 1u);
      const engine::Vec2 centre = (quads[0].corners[0] + quads[0].corners[2]) * 0.5f;
      EXPECT_NEAR(centre.x, canvas.size().x * 0.5f, 0.01f) << "the walker stays in the middle at every moment";
    }
  }
  EXPECT_NEAR(walker->position().x, kSpeed * kStep * 30, 1e-3) << "the world walked on as it would";
}

}  // namespace
}  // namespace skiprock::render
