/*
 * Turns picture regions into vertices with normalised texture coordinates and collects them until
 * the texture changes or the owner flushes. Both Add forms end in Append, which keeps the quads in
 * call order, so later ones cover earlier ones. Textures are held as raw pointers and must outlive
 * the next Flush.
 */
#include "platform/render/quad_batch.h"

#include <algorithm>
#include <cmath>

#include "platform/render/texture_store.h"

namespace skiprock::render {

SDL_Color ToSdl(engine::Color c) {
  // Out-of-range channels are clamped first, as the cast to a byte would wrap them; 0.5 becomes
  // 128.
  auto byte = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

void QuadBatch::Add(const TextureRegion& region, const std::array<engine::Vec2, 4>& corners, SDL_Color tint) {
  const float u0 = region.source.x / region.textureWidth, v0 = region.source.y / region.textureHeight;
  const float u1 = (region.source.x + region.source.w) / region.textureWidth;
  const float v1 = (region.source.y + region.source.h) / region.textureHeight;
  Append(region.texture, corners, {SDL_FPoint{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, tint);
}

void QuadBatch::AddPart(const TextureRegion& region, SDL_FRect source, SDL_FRect d, SDL_Color tint) {
  // `source` counts from the region's corner, not the texture's: in a texture 200 wide, a region
  // at x 50 and a part at x 10, 20 wide, give u from 0.3 to 0.4.
  const float x0 = region.source.x + source.x, y0 = region.source.y + source.y;
  const float u0 = x0 / region.textureWidth, v0 = y0 / region.textureHeight;
  const float u1 = (x0 + source.w) / region.textureWidth, v1 = (y0 + source.h) / region.textureHeight;
  Append(region.texture, {engine::Vec2{d.x, d.y}, {d.x + d.w, d.y}, {d.x + d.w, d.y + d.h}, {d.x, d.y + d.h}},
         {SDL_FPoint{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}}, tint);
}

void QuadBatch::Append(SDL_Texture* texture, const std::array<engine::Vec2, 4>& corners,
                       const std::array<SDL_FPoint, 4>& uv, SDL_Color tint) {
  // Tested before the texture, so an invisible quad does not split a run.
  if (tint.a == 0) return;
  if (texture != texture_) {
    Flush();
    texture_ = texture;
  }
  const int base = static_cast<int>(vertices_.size());
  for (size_t i = 0; i < 4; ++i) vertices_.push_back({{corners[i].x, corners[i].y}, tint, uv[i]});
  // Two triangles share the diagonal from corner 0 to corner 2; the second quad of a batch has
  // base 4 and adds 4, 5, 6, 4, 6, 7.
  for (int i : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + i);
}

void QuadBatch::Flush() {
  if (!vertices_.empty()) {
    SDL_RenderGeometry(renderer_, texture_, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                       static_cast<int>(indices_.size()));
    ++calls_;
  }
  vertices_.clear();
  indices_.clear();
  texture_ = nullptr;
}

}  // namespace skiprock::render
