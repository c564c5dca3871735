/*
 * Keeps all static sprites painted into one texture, so that drawing them costs a single copy.
 * Sync compares the sprites with what was last painted: a different set leads to a full Rebuild,
 * while a change of look repaints and uploads only the cells concerned. Painting happens on a
 * canvas in main memory, from which the texture is updated. Draw shows that texture; DrawFlat does
 * without it and draws a plain coloured quad per sprite from the same painted records. Sync has to
 * run before either of them shows current content.
 */
#include "platform/render/field_layer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/presentation.h"
#include "platform/engine/presentation_index.h"
#include "platform/engine/world.h"
#include "platform/render/quad_batch.h"  // ToSdl
#include "platform/render/texture_store.h"
#include "platform/render/view_transform.h"

namespace skiprock::render {

namespace {

bool Visible(const engine::SpriteRenderer& s) { return s.gameObject().activeInHierarchy() && !s.sprite.empty(); }

/// Largest texture side we ask for; beyond it the cells get fewer texels.
constexpr float kMaxTextureSide = 8192.0f;

}  // namespace

// Returns how many cells were painted, which is 0 when nothing changed.
int FieldLayer::Sync(const engine::World& world, int cellPixels) {
  std::vector<engine::SpriteRenderer*> statics;
  if (const auto* index = world.FindService<engine::PresentationIndex>()) {
    for (engine::SpriteRenderer* s : index->sprites()) {
      if (s->isStatic) statics.push_back(s);
    }
  }
  // The static set only changes when the scene is rebuilt; the index's order may differ, so it is
  // compared as a set of pointers.
  bool sameSet = statics.size() == painted_.size() && cellPixels == cellPixels_ && texture_;
  if (sameSet) {
    // Entries are compared index by index, so the same sprites in another order also lead to a
    // rebuild.
    for (size_t i = 0; i < statics.size() && sameSet; ++i) sameSet = painted_[i].sprite == statics[i];
  }
  if (!sameSet) {
    Rebuild(statics, cellPixels);
    return static_cast<int>(painted_.size());
  }
  std::vector<size_t> changed;
  // A cell can be reached both by its own change and through several neighbours; the marks keep it
  // from being painted twice.
  std::vector<bool> marked(painted_.size(), false);
  const auto mark = [&](size_t i) {
    if (!marked[i]) changed.push_back(i);
    marked[i] = true;
  };
  for (size_t i = 0; i < painted_.size(); ++i) {
    const Painted& p = painted_[i];
    const engine::SpriteRenderer& s = *p.sprite;
    // Only visibility, colour and image are compared. Position and size of a static sprite are
    // taken as fixed between rebuilds.
    if (p.visible == Visible(s) && p.color == s.color && p.image == s.sprite) continue;
    mark(i);
    // The neighbours' edges towards this cell may come or go with it.
    for (long n : Neighbours(i)) {
      if (n >= 0) mark(static_cast<size_t>(n));
    }
  }
  uploads_ = 0;
  if (!changed.empty()) Paint(changed, true);
  return static_cast<int>(changed.size());
}

void FieldLayer::Rebuild(const std::vector<engine::SpriteRenderer*>& statics, int cellPixels) {
  painted_.clear();
  texture_.reset();
  canvas_.reset();
  scaled_.clear();
  cellPixels_ = cellPixels;
  if (statics.empty()) return;
  // Starts inside out, so the first sprite sets both corners of the bounding box.
  engine::Vec2 lo{1e30f, 1e30f}, hi{-1e30f, -1e30f};
  for (engine::SpriteRenderer* s : statics) {
    const engine::Vec2 p = s->gameObject().position().xy();
    lo = {std::min(lo.x, p.x - s->size.x * s->pivot.x), std::min(lo.y, p.y - s->size.y * s->pivot.y)};
    hi = {std::max(hi.x, p.x + s->size.x * (1.0f - s->pivot.x)), std::max(hi.y, p.y + s->size.y * (1.0f - s->pivot.y))};
  }
  origin_ = lo;
  size_ = hi - lo;
  const float longest = std::max(size_.x, size_.y);
  // Lowers the resolution until the longer side fits, but not below one texel per unit. A field
  // 100 units long allows 8192 / 100 = 81 texels per unit, so a request for 96 gives 81.
  cellPixels_ = std::max(1, std::min(cellPixels, static_cast<int>(kMaxTextureSide / std::max(longest, 1.0f))));
  const int w = static_cast<int>(std::ceil(size_.x * static_cast<float>(cellPixels_)));
  const int h = static_cast<int>(std::ceil(size_.y * static_cast<float>(cellPixels_)));
  // The size is derived again from the whole texel counts, so a texel covers exactly 1 /
  // cellPixels_ units. A width of 10.25 at 10 texels per unit becomes 103 texels and thus 10.3
  // units; otherwise the drawn picture would be slightly squeezed.
  size_ = {static_cast<float>(w) / static_cast<float>(cellPixels_),
           static_cast<float>(h) / static_cast<float>(cellPixels_)};
  canvas_.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
  texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h));
  // Canvas and texture are kept or dropped together. After a failure nothing is listed as painted,
  // Draw does nothing, and the next Sync tries again.
  if (!canvas_ || !texture_) {
    canvas_.reset();
    texture_.reset();
    return;
  }
  // Every texel is covered (grout between the tiles), so the copy needs no blending.
  SDL_SetTextureBlendMode(texture_.get(), SDL_BLENDMODE_NONE);
  SDL_FillRect(canvas_.get(), nullptr, SDL_MapRGBA(canvas_->format, kGrout.r, kGrout.g, kGrout.b, kGrout.a));

  painted_.reserve(statics.size());
  cells_.clear();
  std::vector<size_t> all(statics.size());
  for (size_t i = 0; i < statics.size(); ++i) {
    painted_.push_back({statics[i], {}, {}, false});
    all[i] = i;
    const engine::SpriteRenderer& s = *statics[i];
    // Only unit-sized sprites enter the neighbour lookup. If two round to the same cell, emplace
    // keeps the first.
    if (s.size == engine::Vec2{1.0f, 1.0f}) {
      const engine::Vec2 p = s.gameObject().position().xy();
      cells_.emplace(std::make_pair(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))), i);
    }
  }
  // Painting waits until every sprite is listed, because borders look up neighbours. The whole
  // canvas then goes up in one upload, and since Paint resets the counter, it is set afterwards.
  Paint(all, false);
  SDL_UpdateTexture(texture_.get(), nullptr, canvas_->pixels, canvas_->pitch);
  uploads_ = static_cast<int>(all.size());
}

// World y points up and canvas y points down, so the top is measured from the field's upper edge.
// With origin (0, 0), size 10 by 10 and 16 texels per unit, a centred unit sprite at (2.5, 8.5)
// gives left 2 * 16 = 32 and top (10 - 9) * 16 = 16.
SDL_Rect FieldLayer::CellOf(const engine::SpriteRenderer& s) const {
  const engine::Vec2 p = s.gameObject().position().xy();
  const auto px = static_cast<float>(cellPixels_);
  const float left = (p.x - s.size.x * s.pivot.x - origin_.x) * px;
  const float top = (origin_.y + size_.y - (p.y + s.size.y * (1.0f - s.pivot.y))) * px;
  SDL_Rect cell{static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top)),
                static_cast<int>(std::lround(s.size.x * px)), static_cast<int>(std::lround(s.size.y * px))};
  // Clipped to the canvas, so an upload never reaches outside it.
  SDL_Rect bounds{0, 0, canvas_->w, canvas_->h}, clipped{};
  // A sprite wholly outside gives an empty rectangle, which Paint skips.
  return SDL_IntersectRect(&cell, &bounds, &clipped) ? clipped : SDL_Rect{0, 0, 0, 0};
}

// The cache owns the surface; callers only borrow it until the next Rebuild. Failures are cached
// as null too, so a missing picture is not looked up again for every cell.
SDL_Surface* FieldLayer::Scaled(const std::string& image, int w, int h) {
  auto key = std::make_tuple(image, w, h);
  auto it = scaled_.find(key);
  if (it != scaled_.end()) return it->second.get();
  SDL_Surface* source = textures_.Pixels(image);
  SurfaceHandle made;
  if (source != nullptr && w > 0 && h > 0) {
    made.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (made && SDL_SoftStretchLinear(source, nullptr, made.get(), nullptr) != 0) made.reset();
    if (made) SDL_SetSurfaceBlendMode(made.get(), SDL_BLENDMODE_BLEND);
  }
  return scaled_.emplace(std::move(key), std::move(made)).first->second.get();
}

void FieldLayer::Paint(const std::vector<size_t>& which, bool uploadEach) {
  if (!texture_ || !canvas_) return;
  const Uint32 grout = SDL_MapRGBA(canvas_->format, kGrout.r, kGrout.g, kGrout.b, kGrout.a);
  uploads_ = 0;
  for (size_t i : which) {
    Painted& p = painted_[i];
    const engine::SpriteRenderer& s = *p.sprite;
    // The look is recorded even if the cell turns out empty; otherwise Sync would find the same
    // change on each call.
    p.image = s.sprite;
    p.color = s.color;
    p.visible = Visible(s);
    SDL_Rect cell = CellOf(s);
    if (cell.w <= 0 || cell.h <= 0) continue;
    // The old content is wiped first, because the picture is blended and would let it show
    // through.
    SDL_FillRect(canvas_.get(), &cell, grout);
    if (p.visible) {
      if (SDL_Surface* picture = Scaled(s.sprite, cell.w, cell.h)) {
        const SDL_Color tint = ToSdl(s.color);
        // The scaled surface is shared by all cells with this image and size, so the tint must be
        // set before each blit.
        SDL_SetSurfaceColorMod(picture, tint.r, tint.g, tint.b);
        SDL_SetSurfaceAlphaMod(picture, tint.a);
        // SDL writes the clipped rectangle back into its argument; the copy keeps cell intact for
        // the borders and the upload.
        SDL_Rect at = cell;
        SDL_BlitSurface(picture, nullptr, canvas_.get(), &at);
      }
      PaintBorders(i, cell);
    }
    if (uploadEach) {
      // Finds the cell's first texel: rows are pitch bytes apart and a texel takes 4 bytes. With a
      // pitch of 640, cell (32, 16) starts at 16 * 640 + 32 * 4 = 10368.
      const auto* pixels = static_cast<const Uint8*>(canvas_->pixels) + cell.y * canvas_->pitch + cell.x * 4;
      SDL_UpdateTexture(texture_.get(), &cell, pixels, canvas_->pitch);
      ++uploads_;
    }
  }
}

// Gives indices into painted_ in the order left, right, above, below, with -1 where there is none.
// PaintBorders relies on this order.
std::array<long, 4> FieldLayer::Neighbours(size_t i) const {
  std::array<long, 4> around{-1, -1, -1, -1};
  const engine::SpriteRenderer& s = *painted_[i].sprite;
  if (!(s.size == engine::Vec2{1.0f, 1.0f})) return around;
  const engine::Vec2 p = s.gameObject().position().xy();
  const int x = static_cast<int>(std::lround(p.x)), y = static_cast<int>(std::lround(p.y));
  const std::array<std::pair<int, int>, 4> at{{{x - 1, y}, {x + 1, y}, {x, y + 1}, {x, y - 1}}};
  for (size_t k = 0; k < at.size(); ++k) {
    if (auto it = cells_.find(at[k]); it != cells_.end()) around[k] = static_cast<long>(it->second);
  }
  return around;
}

void FieldLayer::PaintBorders(size_t i, const SDL_Rect& cell) {
  const engine::SpriteRenderer& self = *painted_[i].sprite;
  // A tenth of a cell, but at least one texel: 32 gives 3, and 5 gives 1.
  const int width = std::max(1, cellPixels_ / 10);
  const Uint32 border = SDL_MapRGBA(canvas_->format, kBorder.r, kBorder.g, kBorder.b, kBorder.a);
  const std::array<long, 4> around = Neighbours(i);
  // Left, right, above, below: the strip of this cell along that side.
  const std::array<SDL_Rect, 4> strips{{{cell.x, cell.y, width, cell.h},
                                        {cell.x + cell.w - width, cell.y, width, cell.h},
                                        {cell.x, cell.y, cell.w, width},
                                        {cell.x, cell.y + cell.h - width, cell.w, width}}};
  for (size_t k = 0; k < around.size(); ++k) {
    if (around[k] < 0) continue;
    const engine::SpriteRenderer& other = *painted_[static_cast<size_t>(around[k])].sprite;
    // A border separates only visible neighbours with the same picture and different colours. The
    // test reads the sprites' live state, so the order in which changed cells are painted does not
    // matter. It is also symmetric: each cell draws the strip on its own side, which is why Sync
    // repaints neighbours as well.
    if (!Visible(other) || other.sprite != self.sprite || other.color == self.color) continue;
    SDL_FillRect(canvas_.get(), &strips[k], border);
  }
}

void FieldLayer::Draw(const ViewTransform& view) const {
  if (!texture_) return;
  // The field's upper edge in the world is the top of the picture on screen.
  const engine::Vec2 topLeft = view.ToScreen({origin_.x, origin_.y + size_.y});
  const engine::Vec2 bottomRight = view.ToScreen({origin_.x + size_.x, origin_.y});
  const SDL_FRect dst{topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y};
  SDL_RenderCopyF(renderer_, texture_.get(), nullptr, &dst);
}

}  // namespace skiprock::render

namespace skiprock::render {

// Takes visibility, image and colour as last painted, and sends all quads in one untextured call.
// Sprites whose image has no texture region are left out.
void FieldLayer::DrawFlat(const ViewTransform& view) const {
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  vertices.reserve(painted_.size() * 4);
  indices.reserve(painted_.size() * 6);
  for (const Painted& p : painted_) {
    if (!p.visible) continue;
    const TextureRegion* region = textures_.Find(p.image);
    if (region == nullptr) continue;
    const engine::SpriteRenderer& s = *p.sprite;
    const SDL_Color tint = ToSdl(p.color);
    // Multiplies the picture's mean colour by the tint: 200 with a tint of 128 gives 200 * 128 /
    // 255 = 100. Alpha comes from the tint alone.
    const SDL_Color c{static_cast<Uint8>(region->mean.r * tint.r / 255),
                      static_cast<Uint8>(region->mean.g * tint.g / 255),
                      static_cast<Uint8>(region->mean.b * tint.b / 255), tint.a};
    const engine::Vec2 at = s.gameObject().position().xy();
    const engine::Vec2 lo{at.x - s.size.x * s.pivot.x, at.y - s.size.y * s.pivot.y};
    const engine::Vec2 a = view.ToScreen({lo.x, lo.y + s.size.y}), b = view.ToScreen({lo.x + s.size.x, lo.y});
    const int base = static_cast<int>(vertices.size());
    vertices.push_back({{a.x, a.y}, c, {0, 0}});
    vertices.push_back({{b.x, a.y}, c, {0, 0}});
    vertices.push_back({{b.x, b.y}, c, {0, 0}});
    vertices.push_back({{a.x, b.y}, c, {0, 0}});
    // Two triangles share the diagonal from corner 0 to corner 2; base shifts them to this quad's
    // four vertices.
    for (int i : {0, 1, 2, 0, 2, 3}) indices.push_back(base + i);
  }
  if (vertices.empty()) return;
  SDL_RenderGeometry(renderer_, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                     static_cast<int>(indices.size()));
}

}  // namespace skiprock::render
