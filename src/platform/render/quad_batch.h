#pragma once
// Collects textured, tinted quads and sends each run that shares a texture to SDL in one
// SDL_RenderGeometry call.
#include <array>
#include <vector>

#include "platform/engine/math.h"
#include "platform/render/sdl_handles.h"

namespace skiprock::render {

struct TextureRegion;

class QuadBatch {
 public:
  explicit QuadBatch(SDL_Renderer* renderer) : renderer_(renderer) {}

  /// Adds a quad with the four corners given on screen in the order top-left, top-right,
  /// bottom-right, bottom-left of the picture. Sends the batch first when the texture changes.
  void Add(const TextureRegion& region, const std::array<engine::Vec2, 4>& corners, SDL_Color tint);
  /// Adds the part `source` (texels, within the region's picture) of a picture on an upright rectangle.
  void AddPart(const TextureRegion& region, SDL_FRect source, SDL_FRect destination, SDL_Color tint);
  /// Sends what is collected.
  void Flush();
  /// Geometry calls made since construction.
  int CallCount() const { return calls_; }

 private:
  void Append(SDL_Texture* texture, const std::array<engine::Vec2, 4>& corners, const std::array<SDL_FPoint, 4>& uv,
              SDL_Color tint);

  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  std::vector<SDL_Vertex> vertices_;
  std::vector<int> indices_;
  int calls_ = 0;
};

/// An engine colour as SDL bytes.
SDL_Color ToSdl(engine::Color c);

}  // namespace skiprock::render
