/*
 * Paints a frame's draw list with SDL, in list order, so later items cover earlier ones. Draw sets
 * each item's clip and hands it to the method for its kind. Pictures come from the texture store
 * and go through a QuadBatch, fills are built as triangles, and text comes from the text cache as
 * a ready texture. All positions are pixels with y pointing down, and rotation is in degrees about
 * a pivot given as a fraction of the item's rectangle. Nothing is queued from one item to the
 * next.
 */
#include "platform/render/ui_drawer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "platform/render/quad_batch.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"

namespace skiprock::render {

namespace {

constexpr float kDegrees = 0.017453292519943295f;

/// Turns `p` by `degrees` clockwise on screen about `centre`.
engine::Vec2 Turn(engine::Vec2 p, engine::Vec2 centre, float degrees) {
  // Returns the point untouched, so unturned items keep exact coordinates. Otherwise, with y down,
  // 90 degrees takes a point one pixel right of the centre to one pixel below it.
  if (degrees == 0.0f) return p;
  const float a = degrees * kDegrees, c = std::cos(a), s = std::sin(a);
  const engine::Vec2 d = p - centre;
  return {centre.x + d.x * c - d.y * s, centre.y + d.x * s + d.y * c};
}

// The pivot is measured from the top left: (0.5, 0.5) is the middle and (0, 1) the lower left
// corner. Every corner of an item must turn about this same point.
engine::Vec2 PivotOf(const uitk::DrawItem& item) {
  return {item.rect.x + item.rect.width * item.pivot.x, item.rect.y + item.rect.height * item.pivot.y};
}

}  // namespace

void UiDrawer::Draw(const uitk::DrawList& list) {
  drawn_ = 0;
  for (const uitk::DrawItem& item : list) {
    SetClip(item.clip);
    switch (item.kind) {
      case uitk::DrawItem::Kind::Image: DrawImage(item); break;
      case uitk::DrawItem::Kind::Fill: DrawFill(item); break;
      case uitk::DrawItem::Kind::Text: DrawText(item); break;
    }
  }
  // The clip is renderer state, so it is lifted here or it would cut whatever is drawn next.
  SDL_RenderSetClipRect(renderer_, nullptr);
}

void UiDrawer::SetClip(const uitk::Rect& clip) {
  // A clip without area means no clipping at all, not that the item is hidden. It must also undo
  // the clip of the item before.
  if (clip.width <= 0.0f || clip.height <= 0.0f) {
    SDL_RenderSetClipRect(renderer_, nullptr);
    return;
  }
  const SDL_Rect r{static_cast<int>(std::floor(clip.x)), static_cast<int>(std::floor(clip.y)),
                   static_cast<int>(std::ceil(clip.width)), static_cast<int>(std::ceil(clip.height))};
  SDL_RenderSetClipRect(renderer_, &r);
}

void UiDrawer::DrawImage(const uitk::DrawItem& item) {
  const TextureRegion* region = textures_.Find(item.image);
  if (region == nullptr || item.rect.width <= 0.0f || item.rect.height <= 0.0f) return;
  QuadBatch batch(renderer_);
  const SDL_Color tint = ToSdl(item.color);
  const uitk::Rect& r = item.rect;
  const engine::Vec2 pivot = PivotOf(item);
  // Without borders the picture is one stretched quad, its corners given clockwise from the top
  // left.
  if (item.slice.Empty()) {
    batch.Add(*region,
              {Turn({r.x, r.y}, pivot, item.rotation), Turn({r.xMax(), r.y}, pivot, item.rotation),
               Turn({r.xMax(), r.yMax()}, pivot, item.rotation), Turn({r.x, r.yMax()}, pivot, item.rotation)},
              tint);
  } else {
    // Nine parts: corners keep their size, edges stretch one way, the middle both. Borders wider
    // than the rectangle shrink together so the corners never overlap.
    const float sw = region->width(), sh = region->height();
    const auto& s = item.slice;
    const float l = static_cast<float>(s.left), t = static_cast<float>(s.top);
    const float rt = static_cast<float>(s.right), b = static_cast<float>(s.bottom);
    // With borders of 20 and 40 on a rectangle 30 wide, fx is 0.5: the borders become 10 and 20
    // and the middle column has no width left. The inner max avoids dividing by zero when both
    // borders on an axis are 0.
    const float fx = std::min(1.0f, r.width / std::max(l + rt, 1.0f));
    const float fy = std::min(1.0f, r.height / std::max(t + b, 1.0f));
    // The s arrays hold the cuts in the picture's own texels, the d arrays the matching cuts on
    // screen. Part (row, col) lies between entries col and col + 1 across, and row and row + 1
    // down.
    const std::array<float, 4> sx{0, l, sw - rt, sw}, sy{0, t, sh - b, sh};
    std::array<float, 4> dx{r.x, r.x + l * fx, r.xMax() - rt * fx, r.xMax()};
    std::array<float, 4> dy{r.y, r.y + t * fy, r.yMax() - b * fy, r.yMax()};
    // The software renderer leaves a one-pixel crack where two parts meet between pixel centres;
    // whole-pixel seams close it (and cost nothing on a GPU). A turned picture keeps exact edges.
    if (item.rotation == 0.0f) {
      for (float& v : dx) v = std::round(v);
      for (float& v : dy) v = std::round(v);
    }
    for (size_t row = 0; row < 3; ++row) {
      for (size_t col = 0; col < 3; ++col) {
        const SDL_FRect src{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
        // Skips parts with no area, such as the edge column of a zero border or a middle squeezed
        // away by fx or fy.
        if (src.w <= 0 || src.h <= 0 || dx[col + 1] <= dx[col] || dy[row + 1] <= dy[row]) continue;
        const float x0 = dx[col], x1 = dx[col + 1], y0 = dy[row], y1 = dy[row + 1];
        // Through Add with turned corners, so a turned nine-slice stays whole.
        const float u0 = region->source.x + src.x, v0 = region->source.y + src.y;
        // The copy keeps the texture and its full size, which turn texels into coordinates. Only
        // the source rectangle is narrowed, offset by where the picture lies on its atlas page.
        TextureRegion part = *region;
        part.source = {u0, v0, src.w, src.h};
        batch.Add(part,
                  {Turn({x0, y0}, pivot, item.rotation), Turn({x1, y0}, pivot, item.rotation),
                   Turn({x1, y1}, pivot, item.rotation), Turn({x0, y1}, pivot, item.rotation)},
                  tint);
      }
    }
  }
  // The quads go out while this item's clip is still set and before the next item is painted.
  batch.Flush();
  ++drawn_;
}

void UiDrawer::DrawFill(const uitk::DrawItem& item) {
  const uitk::Rect& r = item.rect;
  if (r.width <= 0.0f || r.height <= 0.0f || item.color.a <= 0.0f) return;
  // The radius is at most half the shorter side, so opposite corners never overlap: a 100 x 20
  // fill asking for 50 gets 10 and becomes a pill.
  const float radius = std::clamp(item.cornerRadius, 0.0f, std::min(r.width, r.height) * 0.5f);
  // The outline of the rounded rectangle, as a fan about its middle.
  std::vector<engine::Vec2> outline;
  if (radius < 0.5f) {
    outline = {{r.x, r.y}, {r.xMax(), r.y}, {r.xMax(), r.yMax()}, {r.x, r.yMax()}};
  } else {
    // Larger corners get more segments: radius 4 uses the minimum of 3, radius 10 uses 5 and
    // radius 40 is held at 16. Each corner adds steps + 1 points.
    const int steps = std::clamp(static_cast<int>(radius / 2.0f), 3, 16);
    const std::array<engine::Vec2, 4> centres{engine::Vec2{r.xMax() - radius, r.y + radius},
                                              {r.xMax() - radius, r.yMax() - radius},
                                              {r.x + radius, r.yMax() - radius},
                                              {r.x + radius, r.y + radius}};
    for (size_t corner = 0; corner < 4; ++corner) {
      // Angles start at straight up and grow clockwise, since y points down. The centres must stay
      // in the order top right, bottom right, bottom left, top left, or the arcs would not join
      // into one outline.
      const float start = -90.0f + 90.0f * static_cast<float>(corner);
      for (int i = 0; i <= steps; ++i) {
        const float a = (start + 90.0f * static_cast<float>(i) / static_cast<float>(steps)) * kDegrees;
        outline.push_back({centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
      }
    }
  }
  const engine::Vec2 pivot = PivotOf(item);
  const SDL_Color c = ToSdl(item.color);
  const engine::Vec2 mid = Turn(r.center(), pivot, item.rotation);
  // Vertex 0 is the middle and the outline follows from 1. The fan covers the shape exactly
  // because the outline is convex.
  std::vector<SDL_Vertex> vertices{{{mid.x, mid.y}, c, {0, 0}}};
  for (const engine::Vec2& p : outline) {
    const engine::Vec2 q = Turn(p, pivot, item.rotation);
    vertices.push_back({{q.x, q.y}, c, {0, 0}});
  }
  std::vector<int> indices;
  const int n = static_cast<int>(outline.size());
  for (int i = 0; i < n; ++i) {
    // The modulo joins the last point to the first. Four points give the triangles 0 1 2, 0 2 3, 0
    // 3 4 and 0 4 1.
    indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % n});
  }
  // With no texture the vertex colour is used alone, and SDL blends it by the renderer's current
  // draw blend mode.
  SDL_RenderGeometry(renderer_, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                     static_cast<int>(indices.size()));
  ++drawn_;
}

void UiDrawer::DrawText(const uitk::DrawItem& item) {
  if (text_ == nullptr || item.text.empty() || item.fontPx <= 0.0f) return;
  const uitk::Rect& r = item.rect;
  // A wrap of 0 asks the cache for unwrapped text, also when the rectangle is less than a pixel
  // wide.
  const int wrap = item.wrap && r.width >= 1.0f ? static_cast<int>(r.width) : 0;
  const TextTexture* t =
      text_->Get(item.text, static_cast<int>(std::lround(item.fontPx)), wrap, 0, item.hAlign == uitk::HAlign::Center);
  if (t == nullptr) return;
  const auto w = static_cast<float>(t->width), h = static_cast<float>(t->height);
  float x = r.x, y = r.y;
  // Text wider than its rectangle hangs over equally on both sides: 120 pixels centred in 100
  // start 10 to the left.
  if (item.hAlign == uitk::HAlign::Center) x = r.x + (r.width - w) * 0.5f;
  if (item.hAlign == uitk::HAlign::Right) x = r.xMax() - w;
  if (item.vAlign == uitk::VAlign::Middle) y = r.y + (r.height - h) * 0.5f;
  if (item.vAlign == uitk::VAlign::Bottom) y = r.yMax() - h;
  // Whole pixels keep the glyphs sharp.
  const SDL_FRect dst{std::round(x), std::round(y), w, h};
  const SDL_Color c = ToSdl(item.color);
  // The texture is shared by every item with the same text and layout and keeps its last tint, so
  // colour and alpha are set before each draw.
  SDL_SetTextureColorMod(t->texture, c.r, c.g, c.b);
  SDL_SetTextureAlphaMod(t->texture, c.a);
  if (item.rotation == 0.0f) {
    SDL_RenderCopyF(renderer_, t->texture, nullptr, &dst);
  } else {
    const engine::Vec2 pivot = PivotOf(item);
    // SDL takes the turning point relative to the destination's corner: a pivot at x 150 with text
    // starting at 120 becomes 30. Its angle is clockwise in degrees, as in Turn.
    const SDL_FPoint centre{pivot.x - dst.x, pivot.y - dst.y};
    SDL_RenderCopyExF(renderer_, t->texture, nullptr, &dst, item.rotation, &centre, SDL_FLIP_NONE);
  }
  ++drawn_;
}

}  // namespace skiprock::render
