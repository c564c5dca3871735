/*
 * Draws short labels from one texture per pixel size, holding each character from space to tilde
 * with its outline already under it. Add asks StripFor for the strip, which is built on first use
 * and then kept, and places one quad per character in the caller's batch. Those quads refer to the
 * strip's texture, so the batch must be flushed before Trim runs.
 */
#include "platform/render/glyph_strip.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/render/quad_batch.h"

namespace skiprock::render {

namespace {

// One pixel at least, so small text keeps its edge: 8 gives 1, 24 gives 2.
int OutlineFor(int px) { return std::max(1, px / 10); }

}  // namespace

const GlyphStrips::Strip* GlyphStrips::StripFor(int px) {
  auto it = strips_.find(px);
  if (it != strips_.end()) return it->second.texture ? &it->second : nullptr;

  // The entry exists before anything can fail, so a size that failed stays without a texture and
  // later calls return null at once instead of opening the font again.
  Strip& strip = strips_[px];
  FontHandle fill(TTF_OpenFontIndex(font_.path.c_str(), px, font_.faceIndex));
  FontHandle edge(TTF_OpenFontIndex(font_.path.c_str(), px, font_.faceIndex));
  if (!fill || !edge) return nullptr;
  const int outline = OutlineFor(px);
  TTF_SetFontOutline(edge.get(), outline);
  const int cellH = TTF_FontHeight(fill.get()) + 2 * outline;

  // Each glyph: its outline in a dark colour, the white glyph over it.
  std::vector<SurfaceHandle> cells;
  int width = 0;
  for (char c = kFirst; c <= kLast; ++c) {
    SurfaceHandle under(TTF_RenderGlyph_Blended(edge.get(), static_cast<Uint16>(c), {20, 18, 30, 220}));
    SurfaceHandle over(TTF_RenderGlyph_Blended(fill.get(), static_cast<Uint16>(c), {255, 255, 255, 255}));
    if (!under || !over) return nullptr;
    SDL_Rect at{outline, outline, over->w, over->h};
    SDL_SetSurfaceBlendMode(over.get(), SDL_BLENDMODE_BLEND);
    SDL_BlitSurface(over.get(), nullptr, under.get(), &at);
    // Two empty columns after each glyph keep filtered sampling from touching its neighbour.
    width += under->w + 2;
    cells.push_back(std::move(under));
  }
  SurfaceHandle sheet(SDL_CreateRGBSurfaceWithFormat(0, width, cellH, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!sheet) return nullptr;
  SDL_FillRect(sheet.get(), nullptr, 0);
  int x = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    SDL_Rect at{x, 0, cells[i]->w, std::min(cells[i]->h, cellH)};
    // Copies colour and alpha unchanged; blending here would alter the soft edges, which are
    // blended once when drawn.
    SDL_SetSurfaceBlendMode(cells[i].get(), SDL_BLENDMODE_NONE);
    SDL_BlitSurface(cells[i].get(), nullptr, sheet.get(), &at);
    strip.glyphs[i] = {static_cast<float>(x), 0.0f, static_cast<float>(cells[i]->w), static_cast<float>(cellH)};
    x += cells[i]->w + 2;
  }
  strip.texture.reset(SDL_CreateTextureFromSurface(renderer_, sheet.get()));
  if (!strip.texture) return nullptr;
  SDL_SetTextureBlendMode(strip.texture.get(), SDL_BLENDMODE_BLEND);
  strip.height = static_cast<float>(cellH);
  strip.region = {
      strip.texture.get(), {0, 0, static_cast<float>(width), strip.height}, static_cast<float>(width), strip.height};
  return &strip;
}

void GlyphStrips::Trim() {
  // Drops all strips at the seventeenth size, not the oldest; sizes still in use are rebuilt by
  // their next Add.
  if (strips_.size() > kMaxStrips) strips_.clear();
}

bool GlyphStrips::Add(QuadBatch& batch, const std::string& text, int px, engine::Vec2 centre, SDL_Color tint) {
  // Checked before anything is added, so a refusal leaves the batch untouched. Bytes of multi-byte
  // UTF-8 characters fall outside the range whether char is signed or not.
  for (char c : text) {
    if (c < kFirst || c > kLast) return false;
  }
  const Strip* strip = StripFor(px);
  if (strip == nullptr) return false;
  const int outline = OutlineFor(px);
  float width = 0.0f;
  // Neighbouring cells overlap by their outlines: three cells 14 wide with an outline of 2 take 3
  // * 10 + 4 = 34 pixels.
  for (char c : text) width += strip->glyphs[static_cast<size_t>(c - kFirst)].w - 2.0f * static_cast<float>(outline);
  width += 2.0f * static_cast<float>(outline);
  // Whole pixels keep the glyphs sharp.
  float x = std::round(centre.x - width * 0.5f);
  const float y = std::round(centre.y - strip->height * 0.5f);
  for (char c : text) {
    const SDL_FRect& g = strip->glyphs[static_cast<size_t>(c - kFirst)];
    batch.AddPart(strip->region, g, {x, y, g.w, g.h}, tint);
    x += g.w - 2.0f * static_cast<float>(outline);
  }
  return true;
}

}  // namespace skiprock::render
