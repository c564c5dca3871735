#pragma once
// Every picture of the game, loaded once at start-up from <asset root>/textures/ (each PNG under it,
// by its resource path: "textures/ball/ball_1" is textures/ball/ball_1.png), and the render
// textures made at run time ("RT_minimap"). Small pictures share atlas pages, so a frame's sprites
// go to the GPU in a handful of geometry calls. A path with no picture finds nothing: whoever draws
// it draws nothing.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/render/sdl_handles.h"

namespace skiprock::render {

/// Where one picture lies: a texture and the rectangle of the picture in it, in texels.
struct TextureRegion {
  SDL_Texture* texture = nullptr;
  SDL_FRect source{};
  /// The texture's whole size, to turn texels into texture coordinates.
  float textureWidth = 1.0f;
  float textureHeight = 1.0f;
  /// The picture's average colour over its opaque pixels (for drawing it as one flat colour when small).
  SDL_Color mean{255, 255, 255, 255};

  float width() const { return source.w; }
  float height() const { return source.h; }
};

class TextureStore {
 public:
  static constexpr int kAtlasSide = 2048;
  /// Pictures larger than this on either side get a texture of their own.
  static constexpr int kAtlasMaxPicture = 512;

  explicit TextureStore(SDL_Renderer* renderer) : renderer_(renderer) {}

  /// Loads every PNG under <assetRoot>/textures/; returns how many. Unreadable files are skipped and
  /// named in `problems`.
  int LoadAll(const std::filesystem::path& assetRoot, std::vector<std::string>* problems = nullptr);

  /// The picture at `path`, or null when there is none.
  const TextureRegion* Find(std::string_view path) const;
  /// The pixels of the picture at `path` (32-bit ARGB), for composing on the CPU; null when none.
  SDL_Surface* Pixels(std::string_view path) const;
  size_t Count() const { return regions_.size(); }
  size_t AtlasPageCount() const { return pages_.size(); }

  /// Makes (or remakes, at a new size) a texture that can be drawn into, found under `name`.
  SDL_Texture* RenderTexture(const std::string& name, int width, int height);

 private:
  struct Picture {
    std::string path;
    SurfaceHandle surface;
  };
  void Pack(std::vector<Picture>& pictures);
  void AddOwnTexture(Picture& picture);

  SDL_Renderer* renderer_;
  std::vector<TextureHandle> pages_;
  std::vector<TextureHandle> singles_;
  std::map<std::string, TextureHandle, std::less<>> targets_;
  std::map<std::string, TextureRegion, std::less<>> regions_;
  std::map<std::string, SurfaceHandle, std::less<>> pixels_;
};

}  // namespace skiprock::render
