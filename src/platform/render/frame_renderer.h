#pragma once
// One frame of the client: the battlefield through the main camera, the mini-map render texture
// when it is due, and the screens' draw list on top. Presenting is the caller's business, so a
// test or F12 can read the frame first.
#include <memory>

#include "platform/engine/math.h"
#include "platform/render/sdl_handles.h"
#include "platform/render/ui_drawer.h"
#include "platform/render/view_transform.h"
#include "platform/render/world_renderer.h"
#include "platform/uitk/draw_list.h"

namespace skiprock::engine {
class World;
}

namespace skiprock::render {

class TextCache;
class TextureStore;

/// The mini-map's render texture and the world rectangle it frames (the HUD's markers assume it).
inline constexpr const char* kMinimapTexture = "RT_minimap";
inline constexpr engine::Vec2 kMinimapWorldMin{-31.0f, -40.0f};
inline constexpr engine::Vec2 kMinimapWorldMax{32.0f, 39.0f};

struct FrameOptions {
  /// Above 1 the camera shows less of the field.
  float zoom = 1.0f;
  /// Texels per world unit of the mini-map texture.
  float minimapPixelsPerUnit = 4.0f;
  /// Game seconds between two mini-map redraws.
  float minimapPeriod = 0.25f;
  /// The most texels per world unit of the field's cached picture (16..64; fewer cost less memory
  /// and time on a slow machine, and look softer close up).
  int maxFieldTexels = 64;
};

class FrameRenderer {
 public:
  FrameRenderer(SDL_Renderer* renderer, TextureStore& textures, TextCache* text, FrameOptions options = {});

  /// Draws the frame into the current target of `targetSize` pixels.
  void Draw(engine::World& world, engine::Vec2 targetSize);
  /// Builds the screens' draw list for the next Draw of `world` (which then uses it) and tells
  /// whether it differs from the one drawn last: a menu that did not change need not be drawn.
  bool PrepareScreens(engine::World& world, engine::Vec2 targetSize);

  /// The view of the last frame (for turning screen points into world points).
  const ViewTransform& view() const { return view_; }
  WorldRenderer& worldRenderer() { return world_; }
  FieldLayer& field() { return world_.field(); }
  FrameOptions& options() { return options_; }
  /// Mini-map redraws so far.
  int minimapDraws() const { return minimapDraws_; }
  /// Items of the screens' list in the last frame.
  size_t uiItems() const { return uiList_.size(); }

  static constexpr SDL_Color kBackdrop{20, 23, 36, 255};

 private:
  void DrawMinimap(const engine::World& world);

  SDL_Renderer* renderer_;
  TextureStore& textures_;
  FrameOptions options_;
  WorldRenderer world_;
  UiDrawer ui_;
  uitk::DrawList uiList_;
  /// Built by PrepareScreens for the next Draw of `preparedFor_`.
  uitk::DrawList nextList_;
  const engine::World* preparedFor_ = nullptr;
  ViewTransform view_;
  float minimapDueAt_ = -1.0f;
  const engine::World* minimapWorld_ = nullptr;
  int minimapDraws_ = 0;
};

}  // namespace skiprock::render
