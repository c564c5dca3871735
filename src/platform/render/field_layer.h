#pragma once
// The field as one cached picture: every static sprite (bricks, walls) painted once into a texture,
// and afterwards only the sprites whose picture, colour or visibility changed are repainted. A frame
// then draws the whole field with one copy, whatever the number of bricks.
//
// The cells are composed on the CPU, into a copy of the picture kept in memory, and only the
// changed cells are uploaded: no render target is switched, which some GL drivers make costly, and
// nothing is lost when the renderer drops its target textures.
//
// Where two tiles of one picture meet in different colours (two territories, or a territory and
// the neutral field) each paints a dark edge on its side, so colours that look alike stay apart; a
// cell that changes repaints its neighbours' edges too.
#include <array>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/engine/math.h"
#include "platform/render/sdl_handles.h"

namespace skiprock::engine {
class SpriteRenderer;
class World;
}  // namespace skiprock::engine

namespace skiprock::render {

class TextureStore;
struct ViewTransform;

class FieldLayer {
 public:
  /// Colour between and around the tiles of the field.
  static constexpr SDL_Color kGrout{30, 34, 52, 255};
  /// The edge between two territories.
  static constexpr SDL_Color kBorder{16, 18, 30, 255};

  FieldLayer(SDL_Renderer* renderer, const TextureStore& textures) : renderer_(renderer), textures_(textures) {}

  /// Brings the cached picture up to date with the world's static sprites, at `cellPixels` texels
  /// per world unit. Returns how many sprites were painted (all of them after a rebuild).
  int Sync(const engine::World& world, int cellPixels);
  /// Draws every static sprite as one flat cell of its picture's mean colour times its tint: how
  /// the field reads at a few pixels per brick (the mini-map), where the picture would shimmer.
  void DrawFlat(const ViewTransform& view) const;
  /// Forgets the picture (its texture lost its contents); the next Sync paints it again.
  void Invalidate() { painted_.clear(); }
  /// Cells uploaded to the texture by the last Sync.
  int lastUploads() const { return uploads_; }
  /// Draws the cached field through `view` into the current target.
  void Draw(const ViewTransform& view) const;

  bool Empty() const { return !texture_; }
  /// World rectangle the picture covers: lower-left corner and size.
  engine::Vec2 origin() const { return origin_; }
  engine::Vec2 size() const { return size_; }
  int cellPixels() const { return cellPixels_; }
  SDL_Texture* texture() const { return texture_.get(); }

 private:
  struct Painted {
    engine::SpriteRenderer* sprite;
    std::string image;
    engine::Color color;
    bool visible;
  };
  void Rebuild(const std::vector<engine::SpriteRenderer*>& statics, int cellPixels);
  void Paint(const std::vector<size_t>& which, bool uploadEach);
  SDL_Rect CellOf(const engine::SpriteRenderer& sprite) const;
  /// The painted cells left, right, above and below cell `i` on the unit grid (-1: none).
  std::array<long, 4> Neighbours(size_t i) const;
  /// Paints the dark edges of cell `i` towards neighbours of its picture in another colour.
  void PaintBorders(size_t i, const SDL_Rect& cell);
  /// The picture scaled (smoothly) to a cell's size, made once per picture and size.
  SDL_Surface* Scaled(const std::string& image, int w, int h);

  SDL_Renderer* renderer_;
  const TextureStore& textures_;
  TextureHandle texture_;
  SurfaceHandle canvas_;
  std::map<std::tuple<std::string, int, int>, SurfaceHandle> scaled_;
  std::vector<Painted> painted_;
  /// Unit cells by their whole-number position, for the borders.
  std::map<std::pair<int, int>, size_t> cells_;
  int uploads_ = 0;
  engine::Vec2 origin_;
  engine::Vec2 size_;
  int cellPixels_ = 0;
};

}  // namespace skiprock::render
