/*
 * Draws the world in layers: the field, then moving sprites, then labels. SyncField brings the
 * field up to date and is called before Draw. Draw has CollectSprites gather, cull and sort the
 * visible sprites into quads_, sends them through one QuadBatch, and lets DrawLabels add the text
 * on top. Sprites and labels are found through the world's PresentationIndex; without it only the
 * field is drawn. With a motion history, moving objects appear where it places them and are left
 * out while it has no position for them.
 */
#include "platform/render/world_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/engine/game_object.h"
#include "platform/engine/motion_history.h"
#include "platform/engine/presentation.h"
#include "platform/engine/presentation_index.h"
#include "platform/engine/world.h"
#include "platform/render/glyph_strip.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"

namespace skiprock::render {

namespace {

constexpr float kDegrees = 0.017453292519943295f;

/// Where an object's pictures are drawn; nothing while it is not to be seen yet.
std::optional<engine::Vec2> DrawnAt(const engine::GameObject& go, const engine::MotionHistory* motion) {
  if (motion == nullptr) return go.position().xy();
  if (const auto p = motion->DrawnPosition(go)) return p->xy();
  return std::nullopt;
}

// Gives the screen corners clockwise from the top left of the unturned sprite. Edges are measured
// from the pivot in world units, with y up: size 2 x 4 and pivot (0.5, 0) span -1 to 1 across and
// 0 to 4 up. The turn happens in world space, before ToScreen flips y.
std::array<engine::Vec2, 4> Corners(const engine::SpriteRenderer& s, const ViewTransform& view, engine::Vec2 p) {
  const engine::GameObject& go = s.gameObject();
  const float left = -s.size.x * s.pivot.x, right = s.size.x * (1.0f - s.pivot.x);
  const float bottom = -s.size.y * s.pivot.y, top = s.size.y * (1.0f - s.pivot.y);
  const float angle = go.rotation() * kDegrees;
  const float c = std::cos(angle), sn = std::sin(angle);
  auto place = [&](float x, float y) { return view.ToScreen({p.x + x * c - y * sn, p.y + x * sn + y * c}); };
  return {place(left, top), place(right, top), place(right, bottom), place(left, bottom)};
}

// Tests the box around the corners, so a turned sprite near a corner of the target may be kept
// without showing. It never drops a visible one.
bool OffScreen(const std::array<engine::Vec2, 4>& q, engine::Vec2 target) {
  float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
  for (const engine::Vec2& v : q) {
    x0 = std::min(x0, v.x), x1 = std::max(x1, v.x), y0 = std::min(y0, v.y), y1 = std::max(y1, v.y);
  }
  return x1 < 0.0f || y1 < 0.0f || x0 > target.x || y0 > target.y;
}

}  // namespace

WorldRenderer::WorldRenderer(SDL_Renderer* renderer, TextureStore& textures, TextCache* text)
    : renderer_(renderer), textures_(textures), text_(text), field_(renderer, textures) {
  if (text_ != nullptr) glyphs_ = std::make_unique<GlyphStrips>(renderer, text_->font());
}

WorldRenderer::~WorldRenderer() = default;

int FieldCellPixels(float pixelsPerUnit, int maxTexels) {
  // Rounds up to a multiple of 8, so small zoom changes keep the same cell size: 33 to 40 pixels
  // per unit all give 40, and 100 gives 104, which is then cut to 64 or less.
  const int up = static_cast<int>(std::ceil(pixelsPerUnit / 8.0f)) * 8;
  // The inner clamp keeps the upper bound at 16 or more, since std::clamp needs its low bound not
  // to exceed its high one.
  return std::clamp(up, 16, std::clamp(maxTexels, 16, 64));
}

void WorldRenderer::SyncField(const engine::World& world, float pixelsPerUnit, int maxTexels) {
  stats_.fieldRepaints = field_.Sync(world, FieldCellPixels(pixelsPerUnit, maxTexels));
}

WorldDrawStats WorldRenderer::Draw(const engine::World& world, const ViewTransform& view,
                                   const WorldDrawOptions& options) {
  // The repaint count comes from SyncField, so it is carried over the reset of the other figures.
  const int repaints = stats_.fieldRepaints;
  stats_ = {};
  stats_.fieldRepaints = repaints;
  if (options.flatField) {
    field_.DrawFlat(view);
  } else {
    field_.Draw(view);
  }
  CollectSprites(world, view, options.motion);
  QuadBatch batch(renderer_);
  for (const Quad& q : quads_) batch.Add(*q.region, q.corners, q.tint);
  batch.Flush();
  stats_.sprites = static_cast<int>(quads_.size());
  stats_.geometryCalls = batch.CallCount();
  if (options.labels && text_ != nullptr) DrawLabels(world, view, options);
  return stats_;
}

void WorldRenderer::CollectSprites(const engine::World& world, const ViewTransform& view,
                                   const engine::MotionHistory* motion) {
  quads_.clear();
  const auto* index = world.FindService<engine::PresentationIndex>();
  if (index == nullptr) return;
  for (const engine::SpriteRenderer* s : index->sprites()) {
    // Static sprites are not drawn in this pass. The cheap tests come before the texture lookup
    // and the corner arithmetic.
    if (s->isStatic || s->sprite.empty() || s->color.a <= 0.0f || !s->gameObject().activeInHierarchy()) continue;
    const TextureRegion* region = textures_.Find(s->sprite);
    if (region == nullptr) continue;
    const auto at = DrawnAt(s->gameObject(), motion);
    if (!at) continue;
    Quad q{s->order, region, Corners(*s, view, *at), ToSdl(s->color), s};
    if (OffScreen(q.corners, view.targetSize)) continue;
    quads_.push_back(q);
  }
  // By order; within one order by texture, so the batch breaks as rarely as possible.
  std::stable_sort(quads_.begin(), quads_.end(), [](const Quad& a, const Quad& b) {
    // Sprites of equal order may be regrouped by texture, so only those sharing a texture keep
    // their index order. Sprites that must overlap in a fixed way need different orders.
    return a.order != b.order ? a.order < b.order : a.region->texture < b.region->texture;
  });
}

void WorldRenderer::DrawLabels(const engine::World& world, const ViewTransform& view, const WorldDrawOptions& options) {
  const auto* index = world.FindService<engine::PresentationIndex>();
  if (index == nullptr) return;
  // Short Latin labels go through the glyph strips, one batch per size (so sorted by size); any
  // other text is a texture each.
  struct Pending {
    int size;
    const engine::TextLabel* label;
    engine::Vec2 at;
  };
  std::vector<Pending> pending;
  for (const engine::TextLabel* label : index->labels()) {
    if (label->text.empty() || label->color.a <= 0.0f || !label->gameObject().activeInHierarchy()) continue;
    const float px = label->height * view.pixelsPerUnit;
    if (px < options.minLabelPixels) continue;
    // Static labels use the object's own position and so show even when the history has none for
    // them.
    const auto drawnAt = DrawnAt(label->gameObject(), label->isStatic ? nullptr : options.motion);
    if (!drawnAt) continue;
    const engine::Vec2 at = view.ToScreen(*drawnAt);
    // The text's width is not known yet, so the margin is a guess from its height: a 20-pixel
    // label is kept up to 80 pixels beyond either side and 20 above or below.
    if (at.x < -px * 4 || at.y < -px || at.x > view.targetSize.x + px * 4 || at.y > view.targetSize.y + px) continue;
    pending.push_back({static_cast<int>(std::lround(px)), label, at});
  }
  // Sorting by size also means that larger labels are painted over smaller ones.
  std::stable_sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.size < b.size; });
  if (glyphs_) glyphs_->Trim();
  QuadBatch batch(renderer_);
  for (const Pending& p : pending) {
    const SDL_Color tint = ToSdl(p.label->color);
    ++stats_.labels;
    // When the strips cannot take the text, it falls through to a cached texture with an outline
    // of a tenth of its size: 2 pixels at 24, never less than 1.
    if (glyphs_ && glyphs_->Add(batch, p.label->text, p.size, p.at, tint)) continue;
    const TextTexture* t = text_->Get(p.label->text, p.size, 0, std::max(1, p.size / 10));
    if (t == nullptr) continue;
    // The copy below draws at once, so the queued glyphs must go out first or they would land on
    // top of this label.
    batch.Flush();
    SDL_SetTextureColorMod(t->texture, tint.r, tint.g, tint.b);
    SDL_SetTextureAlphaMod(t->texture, tint.a);
    const SDL_FRect dst{std::round(p.at.x - static_cast<float>(t->width) * 0.5f),
                        std::round(p.at.y - static_cast<float>(t->height) * 0.5f), static_cast<float>(t->width),
                        static_cast<float>(t->height)};
    SDL_RenderCopyF(renderer_, t->texture, nullptr, &dst);
  }
  batch.Flush();
  // Adds to the sprites' calls already counted by Draw; the single-texture copies are not
  // included.
  stats_.geometryCalls += batch.CallCount();
}

}  // namespace skiprock::render
