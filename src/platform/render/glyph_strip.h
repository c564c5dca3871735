#pragma once
// Short Latin labels (hit points over bricks and balls) drawn from one strip of pre-rendered
// glyphs per size, so that every such label of a frame goes into a single geometry call instead of
// one texture copy each. Text with other characters goes through TextCache.
#include <array>
#include <map>
#include <string>

#include "platform/engine/math.h"
#include "platform/render/font_locator.h"
#include "platform/render/sdl_handles.h"
#include "platform/render/texture_store.h"

namespace skiprock::render {

class QuadBatch;

class GlyphStrips {
 public:
  GlyphStrips(SDL_Renderer* renderer, FontFile font) : renderer_(renderer), font_(std::move(font)) {}

  /// Adds `text` centred on `centre`, `px` high with a dark outline, tinted; false when the text
  /// holds a character the strips do not have (the caller draws it another way).
  bool Add(QuadBatch& batch, const std::string& text, int px, engine::Vec2 centre, SDL_Color tint);
  /// Drops every strip when more sizes were made than are kept (a zoom or a window size that keeps
  /// changing). Call it when no batch holds quads of a strip.
  void Trim();

 private:
  static constexpr size_t kMaxStrips = 16;
  static constexpr char kFirst = ' ';
  static constexpr char kLast = '~';
  struct Strip {
    TextureHandle texture;
    TextureRegion region;  ///< the whole strip
    std::array<SDL_FRect, kLast - kFirst + 1> glyphs{};
    float height = 0.0f;
  };
  const Strip* StripFor(int px);

  SDL_Renderer* renderer_;
  FontFile font_;
  std::map<int, Strip> strips_;
};

}  // namespace skiprock::render
