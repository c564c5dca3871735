#pragma once
// Text drawn with SDL2_ttf at the exact pixel size it is shown at, so Chinese text stays crisp at
// every window size. Each distinct (text, size, wrap width, outline) is rendered once and kept
// while it is in use; entries unused for a while are dropped.
#include <map>
#include <string>
#include <tuple>

#include "platform/engine/math.h"
#include "platform/render/font_locator.h"
#include "platform/render/sdl_handles.h"

namespace skiprock::render {

struct TextTexture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};

class TextCache {
 public:
  static constexpr int kMinPx = 4;
  static constexpr int kMaxPx = 256;

  TextCache(SDL_Renderer* renderer, FontFile font) : renderer_(renderer), font_(std::move(font)) {}

  /// White text (tint it with the texture's colour mod) `px` pixels high, wrapped at `wrapWidth`
  /// pixels when above 0, with a dark outline of `outlinePx`. Null when it cannot be drawn.
  const TextTexture* Get(const std::string& utf8, int px, int wrapWidth = 0, int outlinePx = 0, bool centred = false);
  /// Drops what was not used for the last `frames` calls of EndFrame.
  void EndFrame(int frames = 120);
  size_t Count() const { return entries_.size(); }
  const FontFile& font() const { return font_; }

 private:
  struct Entry {
    TextureHandle texture;
    TextTexture info;
    uint64_t lastUsed = 0;
  };
  using Key = std::tuple<std::string, int, int, int, bool>;
  TTF_Font* Font(int px, int outlinePx);

  SDL_Renderer* renderer_;
  FontFile font_;
  std::map<std::pair<int, int>, FontHandle> fonts_;
  std::map<Key, Entry> entries_;
  uint64_t frame_ = 0;
};

}  // namespace skiprock::render
