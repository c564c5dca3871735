#pragma once
// Draws one world through a view: the cached field, then every other visible sprite in its order
// (batched per texture: all balls go in one geometry call), then the labels.
#include <array>
#include <memory>
#include <vector>

#include "platform/engine/math.h"
#include "platform/render/field_layer.h"
#include "platform/render/quad_batch.h"
#include "platform/render/sdl_handles.h"
#include "platform/render/view_transform.h"

namespace skiprock::engine {
class MotionHistory;
class World;
class SpriteRenderer;
}  // namespace skiprock::engine

namespace skiprock::render {

class GlyphStrips;
class TextCache;
class TextureStore;

struct WorldDrawOptions {
  bool labels = true;
  /// The field as flat cells instead of its cached picture (for views of a few pixels per brick).
  bool flatField = false;
  /// Labels smaller than this on screen are left out: they could not be read.
  float minLabelPixels = 7.0f;
  /// Where the moving pictures are drawn between the world's steps; none: where their objects stand.
  const engine::MotionHistory* motion = nullptr;
};

struct WorldDrawStats {
  int sprites = 0;
  int labels = 0;
  int geometryCalls = 0;
  int fieldRepaints = 0;
};

class WorldRenderer {
 public:
  WorldRenderer(SDL_Renderer* renderer, TextureStore& textures, TextCache* text);
  ~WorldRenderer();

  /// Brings the field picture up to date for a view of `pixelsPerUnit` (call once per frame, before Draw).
  void SyncField(const engine::World& world, float pixelsPerUnit, int maxTexels = 64);
  /// Draws into the current target.
  WorldDrawStats Draw(const engine::World& world, const ViewTransform& view, const WorldDrawOptions& options = {});

  FieldLayer& field() { return field_; }
  const WorldDrawStats& lastStats() const { return stats_; }

  /// A moving picture as drawn: its corners on the target.
  struct Quad {
    int order;
    const TextureRegion* region;
    std::array<engine::Vec2, 4> corners;
    SDL_Color tint;
    const engine::SpriteRenderer* sprite;
  };
  /// The moving pictures of the last Draw, in the order they were drawn.
  const std::vector<Quad>& lastQuads() const { return quads_; }

 private:
  void CollectSprites(const engine::World& world, const ViewTransform& view, const engine::MotionHistory* motion);
  void DrawLabels(const engine::World& world, const ViewTransform& view, const WorldDrawOptions& options);

  SDL_Renderer* renderer_;
  const TextureStore& textures_;
  TextCache* text_;
  std::unique_ptr<GlyphStrips> glyphs_;
  FieldLayer field_;
  std::vector<Quad> quads_;
  WorldDrawStats stats_;
};

/// Texels per world unit for the field picture at a view of `pixelsPerUnit`: the next multiple of
/// 8, between 16 and `maxTexels` (at most 64), so that small zoom steps and resizes do not repaint
/// the field.
int FieldCellPixels(float pixelsPerUnit, int maxTexels = 64);

}  // namespace skiprock::render
