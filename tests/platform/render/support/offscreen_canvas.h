#pragma once
// A window on SDL's dummy video driver with the software renderer, the game's pictures and font:
// what the render tests draw into, read back and save as PNG artefacts under the build folder.
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/render/font_locator.h"
#include "platform/render/sdl_window.h"
#include "platform/render/text_cache.h"
#include "platform/render/texture_store.h"

namespace skiprock::render::testing {

struct Rgba {
  int r = 0, g = 0, b = 0, a = 0;
  bool Near(Rgba o, int tolerance) const {
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance && std::abs(b - o.b) <= tolerance;
  }
  static Rgba Of(SDL_Color c) { return {c.r, c.g, c.b, c.a}; }
};

inline std::ostream& operator<<(std::ostream& out, Rgba c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline Rgba PixelAt(SDL_Surface* s, int x, int y) {
  if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h) return {};
  Uint32 value = 0;
  SDL_LockSurface(s);
  if (s->format->BytesPerPixel == 4) {
    value = *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4);
  }
  Uint8 r, g, b, a;
  SDL_GetRGBA(value, s->format, &r, &g, &b, &a);
  SDL_UnlockSurface(s);
  return {r, g, b, a};
}

/// The average colour of the pixels within `radius` of (cx, cy).
inline Rgba AverageAround(SDL_Surface* s, int cx, int cy, int radius) {
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = cy - radius; y <= cy + radius; ++y) {
    for (int x = cx - radius; x <= cx + radius; ++x) {
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius) continue;
      const Rgba p = PixelAt(s, x, y);
      r += p.r, g += p.g, b += p.b, ++n;
    }
  }
  if (n == 0) return {};
  return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n), 255};
}

inline std::filesystem::path AssetRoot() { return SKIPROCK_ASSET_DIR; }

/// Saves the picture under <build>/test-artifacts/<name>.png and returns the path.
inline std::filesystem::path SaveArtifact(SDL_Surface* s, const std::string& name) {
  const std::filesystem::path dir = SKIPROCK_TEST_ARTIFACTS;
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / (name + ".png");
  std::string error;
  EXPECT_TRUE(SaveSurfacePng(s, path.string(), &error)) << error;
  return path;
}

/// A picture of the game's assets as a 32-bit surface, to compare what was drawn with its source.
inline SurfaceHandle LoadPicture(const std::string& resourcePath) {
  SurfaceHandle loaded(IMG_Load((AssetRoot() / (resourcePath + ".png")).string().c_str()));
  if (!loaded) return loaded;
  return SurfaceHandle(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

class OffscreenCanvas {
 public:
  explicit OffscreenCanvas(int width = 640, int height = 480) {
    WindowOptions options;
    options.offscreen = true;
    options.vsync = false;
    options.width = width;
    options.height = height;
    std::string error;
    window = SdlWindow::Open(options, &error);
    if (!window) {
      ADD_FAILURE() << "no offscreen window: " << error;
      return;
    }
    textures = std::make_unique<TextureStore>(window->renderer());
    textures->LoadAll(AssetRoot());
    if (auto font = LocateFont("", &error)) text = std::make_unique<TextCache>(window->renderer(), *font);
  }

  bool ok() const { return window != nullptr; }
  SDL_Renderer* renderer() const { return window->renderer(); }
  engine::Vec2 size() const { return window->DrawableSize(); }
  void Clear(SDL_Color c) {
    SDL_SetRenderDrawColor(renderer(), c.r, c.g, c.b, c.a);
    SDL_RenderClear(renderer());
  }

  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<TextureStore> textures;
  std::unique_ptr<TextCache> text;
};

}  // namespace skiprock::render::testing
