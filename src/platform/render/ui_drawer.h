#pragma once
// Draws the screens' list of the frame (uitk::DrawList) over the battlefield: pictures (stretched or
// nine-sliced, tinted, turned about their pivot), rounded fills and text at its pixel size.
#include "platform/render/sdl_handles.h"
#include "platform/uitk/draw_list.h"

namespace skiprock::render {

class TextCache;
class TextureStore;

class UiDrawer {
 public:
  UiDrawer(SDL_Renderer* renderer, const TextureStore& textures, TextCache* text)
      : renderer_(renderer), textures_(textures), text_(text) {}

  void Draw(const uitk::DrawList& list);
  /// Items drawn by the last Draw (a picture that is not there, or empty text, draws nothing).
  int lastDrawn() const { return drawn_; }

 private:
  void DrawImage(const uitk::DrawItem& item);
  void DrawFill(const uitk::DrawItem& item);
  void DrawText(const uitk::DrawItem& item);
  void SetClip(const uitk::Rect& clip);

  SDL_Renderer* renderer_;
  const TextureStore& textures_;
  TextCache* text_;
  int drawn_ = 0;
};

}  // namespace skiprock::render
