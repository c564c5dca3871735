/*
 * Turns strings into white, tintable textures and keeps them for reuse. Get looks the request up
 * by its normalised key and, on a miss, has Font open the face, renders the fill, lays it over an
 * optional dark outline and stores the uploaded result. Font keeps its own small set of open fonts
 * by size and outline width. EndFrame drives the clock that ages entries, so it has to be called
 * once per frame.
 */
#include "platform/render/text_cache.h"

#include <algorithm>

namespace skiprock::render {

TTF_Font* TextCache::Font(int px, int outlinePx) {
  // Dragging a window's edge asks for a new size nearly every frame; open fonts stay bounded.
  constexpr size_t kMaxOpenFonts = 24;
  // Clearing closes every open font, so a pointer from an earlier call may be dead after this one.
  // Get therefore finishes the fill before it asks for the outlined font.
  if (fonts_.size() >= kMaxOpenFonts && !fonts_.contains({px, outlinePx})) fonts_.clear();
  auto& slot = fonts_[{px, outlinePx}];
  // A failed open leaves the slot null, so the next request tries again.
  if (!slot) {
    slot.reset(TTF_OpenFontIndex(font_.path.c_str(), px, font_.faceIndex));
    if (slot && outlinePx > 0) TTF_SetFontOutline(slot.get(), outlinePx);
  }
  return slot.get();
}

const TextTexture* TextCache::Get(const std::string& utf8, int px, int wrapWidth, int outlinePx, bool centred) {
  if (utf8.empty()) return nullptr;
  px = std::clamp(px, kMinPx, kMaxPx);
  Key key{utf8, px, std::max(wrapWidth, 0), std::max(outlinePx, 0), centred};
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second.lastUsed = frame_;
    return &it->second.info;
  }
  TTF_Font* font = Font(px, 0);
  if (font == nullptr) return nullptr;
  TTF_SetFontWrappedAlign(font, centred ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_LEFT);
  const SDL_Color white{255, 255, 255, 255};
  SurfaceHandle fill(wrapWidth > 0
                         ? TTF_RenderUTF8_Blended_Wrapped(font, utf8.c_str(), white, static_cast<Uint32>(wrapWidth))
                         : TTF_RenderUTF8_Blended(font, utf8.c_str(), white));
  if (!fill) return nullptr;
  if (outlinePx > 0) {
    // The outline is the same text drawn with a widened stroke in a dark colour, under the fill.
    TTF_Font* outlined = Font(px, outlinePx);
    if (outlined != nullptr) {
      TTF_SetFontWrappedAlign(outlined, centred ? TTF_WRAPPED_ALIGN_CENTER : TTF_WRAPPED_ALIGN_LEFT);
      const SDL_Color dark{20, 18, 30, 220};
      SurfaceHandle under(wrapWidth > 0 ? TTF_RenderUTF8_Blended_Wrapped(outlined, utf8.c_str(), dark,
                                                                         static_cast<Uint32>(wrapWidth + 2 * outlinePx))
                                        : TTF_RenderUTF8_Blended(outlined, utf8.c_str(), dark));
      if (under) {
        // The stroke widens the text by outlinePx on each side, so an outline of 3 puts the fill
        // at (3, 3) to sit in the middle.
        SDL_Rect at{outlinePx, outlinePx, fill->w, fill->h};
        SDL_SetSurfaceBlendMode(fill.get(), SDL_BLENDMODE_BLEND);
        SDL_BlitSurface(fill.get(), nullptr, under.get(), &at);
        fill = std::move(under);
      }
    }
  }
  TextureHandle texture(SDL_CreateTextureFromSurface(renderer_, fill.get()));
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  Entry entry{std::move(texture), {}, frame_};
  // The info keeps the raw pointer, which stays valid while the handle moves into the map. Map
  // nodes do not move either, so the returned pointer holds until EndFrame erases the entry.
  entry.info = {entry.texture.get(), fill->w, fill->h};
  auto [placed, _] = entries_.emplace(std::move(key), std::move(entry));
  return &placed->second.info;
}

void TextCache::EndFrame(int frames) {
  ++frame_;
  // Sweeps run on every 60th call only. With the default 120, an entry last used at frame 10
  // survives the sweeps at 60 and 120 and goes at 180.
  if (frame_ % 60 != 0) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (frame_ - it->second.lastUsed > static_cast<uint64_t>(frames)) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace skiprock::render
