/*
 * Draws one client frame in a fixed order: the view and the cached field, the mini-map when due,
 * the main view, then the screens on top. The screens' list is kept twice: PrepareScreens fills
 * nextList_, and Draw swaps it into uiList_, so comparing the two tells whether the picture
 * changed. PrepareScreens may be called first, but need not be, as Draw builds the list itself
 * when none waits for its world.
 */
#include "platform/render/frame_renderer.h"

#include <cmath>

#include "platform/engine/motion_history.h"
#include "platform/engine/world.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"
#include "platform/uitk/ui_layer.h"

namespace skiprock::render {

FrameRenderer::FrameRenderer(SDL_Renderer* renderer, TextureStore& textures, TextCache* text, FrameOptions options)
    : renderer_(renderer),
      textures_(textures),
      options_(options),
      world_(renderer, textures, text),
      ui_(renderer, textures, text) {}

void FrameRenderer::Draw(engine::World& world, engine::Vec2 targetSize) {
  const auto& motion = world.Service<engine::MotionHistory>();
  view_ = MainCameraView(world, targetSize, options_.zoom, &motion);
  world_.SyncField(world, view_.pixelsPerUnit, options_.maxFieldTexels);

  // The mini-map first: it switches the target, and is drawn from the field just brought up to date.
  if (minimapWorld_ != &world || world.time() >= minimapDueAt_ ||
      world.time() + options_.minimapPeriod < minimapDueAt_) {
    // The last condition catches a clock that went back: due at 10.25 with a period of 0.25, a
    // world now at 3 gives 3.25 < 10.25 and redraws at once.
    minimapWorld_ = &world;
    minimapDueAt_ = world.time() + options_.minimapPeriod;
    DrawMinimap(world);
  }

  SDL_SetRenderDrawColor(renderer_, kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a);
  SDL_RenderClear(renderer_);
  WorldDrawOptions main;
  main.motion = &motion;
  world_.Draw(world, view_, main);

  // A prepared list serves one Draw only; clearing the mark makes the next Draw build its own
  // unless PrepareScreens runs again.
  if (preparedFor_ != &world) PrepareScreens(world, targetSize);
  preparedFor_ = nullptr;
  uiList_.swap(nextList_);
  if (!uiList_.empty()) ui_.Draw(uiList_);
}

bool FrameRenderer::PrepareScreens(engine::World& world, engine::Vec2 targetSize) {
  preparedFor_ = &world;
  nextList_.clear();
  if (auto* layer = world.Singleton<uitk::UiLayer>()) {
    layer->SetWindowSize(targetSize);
    layer->BuildDrawList(nextList_);
  }
  return nextList_ != uiList_;
}

void FrameRenderer::DrawMinimap(const engine::World& world) {
  const engine::Vec2 size = kMinimapWorldMax - kMinimapWorldMin;
  // With the default 4 texels per unit, the 63 by 79 unit rectangle gives a texture of 252 by 316.
  const int w = static_cast<int>(std::lround(size.x * options_.minimapPixelsPerUnit));
  const int h = static_cast<int>(std::lround(size.y * options_.minimapPixelsPerUnit));
  SDL_Texture* target = textures_.RenderTexture(kMinimapTexture, w, h);
  // The due time has already moved on, so a failed texture is tried again one period later.
  if (target == nullptr) return;
  SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
  SDL_SetRenderTarget(renderer_, target);
  SDL_SetRenderDrawColor(renderer_, kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a);
  SDL_RenderClear(renderer_);
  const engine::Vec2 centre = (kMinimapWorldMin + kMinimapWorldMax) * 0.5f;
  const ViewTransform view{centre, options_.minimapPixelsPerUnit, {static_cast<float>(w), static_cast<float>(h)}};
  WorldDrawOptions plain;
  plain.labels = false;
  plain.flatField = true;
  world_.Draw(world, view, plain);
  SDL_SetRenderTarget(renderer_, previous);
  ++minimapDraws_;
}

}  // namespace skiprock::render
