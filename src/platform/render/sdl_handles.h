/*
 * One stateless deleter, overloaded on the pointer type, serves all the unique_ptr aliases below,
 * so handles are move-only and an empty one destroys nothing.
 */
#pragma once
// Owning handles of SDL objects: every create is paired with its destroy.
#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

namespace skiprock::render {

struct SdlDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  // SDL frees a renderer's textures along with it, so texture handles must be released before
  // their renderer's handle.
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};

using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SdlDeleter>;
using FontHandle = std::unique_ptr<TTF_Font, SdlDeleter>;

}  // namespace skiprock::render
