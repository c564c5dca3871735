/*
 * Loads the game's PNG files into textures and answers lookups by resource path. LoadAll decodes
 * each file to ARGB, gives large pictures to AddOwnTexture at once and collects the small ones for
 * Pack, which lays them out on shared pages. Both record a region pointing at the texture and keep
 * the decoded surface for Pixels. Regions hold raw pointers, so the handles in pages_, singles_
 * and targets_ must live as long as the regions are used. RenderTexture adds its targets to the
 * same region map, which lets Find return them like pictures.
 */
#include "platform/render/texture_store.h"

#include <SDL_image.h>

#include <algorithm>
#include <cstdint>

#include "platform/engine/bounded_file.h"

namespace skiprock::render {

namespace {

/// Transparent space around each picture in an atlas, so filtering never reaches a neighbour.
constexpr int kPadding = 2;

/// The bounds of one picture file: its bytes, and the pixels it may unpack to (checked in the PNG
/// header before anything is decoded).
constexpr engine::FileBound kPictureBound{16 << 20, "a picture"};
constexpr uint32_t kMaxPictureSide = 8192;

// Reads four bytes, most significant first: 00 00 08 00 gives 2048. The caller makes sure they
// exist. The cast to uint8_t matters because a signed char of 128 or more would otherwise extend
// its sign over the higher bytes.
uint32_t BigEndian32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

/// The reason a PNG's header names a picture too large to unpack, or empty.
std::string OversizedPng(const std::string& bytes) {
  // Signature (8 bytes), then the IHDR chunk: length (4), "IHDR" (4), width (4), height (4).
  if (bytes.size() < 24 || bytes.compare(12, 4, "IHDR") != 0) return {};
  const uint32_t width = BigEndian32(bytes, 16), height = BigEndian32(bytes, 20);
  // The sides are unsigned, so a huge value cannot pass as a negative one. At the limit, 8192 x
  // 8192 at four bytes a pixel unpacks to 256 MiB. Data without an IHDR at the expected place got
  // an empty reason above and is left to the decoder.
  if (width <= kMaxPictureSide && height <= kMaxPictureSide) return {};
  return "is " + std::to_string(width) + " x " + std::to_string(height) + " pixels; a picture may be at most " +
         std::to_string(kMaxPictureSide) + " on a side";
}

// Returns a null handle with the reason in `why`, which must not be null. The steps go from cheap
// to costly: bounded read, header check, decode, conversion.
SurfaceHandle LoadArgb(const std::filesystem::path& file, std::string* why) {
  const std::optional<std::string> bytes = engine::ReadBoundedFile(file, kPictureBound, why);
  if (!bytes) return SurfaceHandle();
  if (*why = OversizedPng(*bytes); !why->empty()) return SurfaceHandle();
  // The stream reads straight from `bytes` without copying, so the string must outlive the decode.
  // The final 1 makes SDL_image close the stream, also on failure.
  SurfaceHandle loaded(IMG_Load_RW(SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())), 1));
  if (!loaded) {
    *why = IMG_GetError();
    return loaded;
  }
  // One fixed format lets MeanColour and users of Pixels read each pixel as a 32-bit ARGB value,
  // whatever the PNG stored.
  SurfaceHandle converted(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0));
  if (!converted) *why = SDL_GetError();
  return converted;
}

/// "textures/ball/ball_1" for <root>/textures/ball/ball_1.png.
std::string ResourcePath(const std::filesystem::path& root, const std::filesystem::path& file) {
  std::filesystem::path relative = std::filesystem::relative(file, root);
  relative.replace_extension();
  return relative.generic_string();
}

// Weights each pixel's colour by its alpha, so invisible pixels do not tint the result. An opaque
// red pixel beside a blue one of alpha 128 gives red 169 and blue 85. A fully transparent picture
// has no weight and returns transparent black instead of dividing by zero.
SDL_Color MeanColour(SDL_Surface* s) {
  uint64_t r = 0, g = 0, b = 0, weight = 0;
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    // Rows are stepped by pitch, in bytes, because a surface may pad its rows beyond w * 4.
    const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; ++x) {
      const Uint32 p = row[x];  // ARGB8888
      const uint64_t a = p >> 24;
      r += ((p >> 16) & 255) * a, g += ((p >> 8) & 255) * a, b += (p & 255) * a, weight += a;
    }
  }
  SDL_UnlockSurface(s);
  if (weight == 0) return {0, 0, 0, 0};
  return {static_cast<Uint8>(r / weight), static_cast<Uint8>(g / weight), static_cast<Uint8>(b / weight), 255};
}

}  // namespace

int TextureStore::LoadAll(const std::filesystem::path& assetRoot, std::vector<std::string>* problems) {
  const std::filesystem::path textures = assetRoot / "textures";
  std::error_code error;
  if (!std::filesystem::is_directory(textures, error)) {
    if (problems) problems->push_back(textures.string() + ": no such directory");
    return 0;
  }
  std::vector<Picture> small;
  int loaded = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(textures, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file() || it->path().extension() != ".png") continue;
    std::string why;
    SurfaceHandle surface = LoadArgb(it->path(), &why);
    if (!surface) {
      if (problems) problems->push_back(it->path().string() + ": " + why);
      continue;
    }
    Picture picture{ResourcePath(assetRoot, it->path()), std::move(surface)};
    ++loaded;
    // One side over the limit is enough: 600 x 20 gets its own texture, 512 x 512 is still packed.
    if (picture.surface->w > kAtlasMaxPicture || picture.surface->h > kAtlasMaxPicture) {
      AddOwnTexture(picture);
    } else {
      small.push_back(std::move(picture));
    }
  }
  Pack(small);
  return loaded;
}

void TextureStore::AddOwnTexture(Picture& picture) {
  TextureHandle texture(SDL_CreateTextureFromSurface(renderer_, picture.surface.get()));
  if (!texture) return;
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  const auto w = static_cast<float>(picture.surface->w), h = static_cast<float>(picture.surface->h);
  // The region and its mean colour are taken before the surface is moved away below.
  regions_[picture.path] = {texture.get(), {0, 0, w, h}, w, h, MeanColour(picture.surface.get())};
  singles_.push_back(std::move(texture));
  pixels_[picture.path] = std::move(picture.surface);
}

// Fills pages left to right in shelves, starting a new page when the next picture does not fit.
// Pictures must be no larger than kAtlasMaxPicture: each then fits on an empty page, so every pass
// of the outer loop places at least one and the loop ends.
void TextureStore::Pack(std::vector<Picture>& pictures) {
  // Shelves, tallest pictures first: simple, and tight enough for a few dozen pictures.
  std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) {
    // The path breaks ties, so the layout does not depend on the order in which the directory was
    // walked.
    return a.surface->h != b.surface->h ? a.surface->h > b.surface->h : a.path < b.path;
  });
  size_t next = 0;
  while (next < pictures.size()) {
    SurfaceHandle page(SDL_CreateRGBSurfaceWithFormat(0, kAtlasSide, kAtlasSide, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!page) return;
    SDL_FillRect(page.get(), nullptr, 0);
    int x = kPadding, y = kPadding, shelf = 0;
    struct Placed {
      std::string path;
      SDL_Rect at;
      SDL_Color mean;
    };
    std::vector<Placed> placed;
    for (; next < pictures.size(); ++next) {
      SDL_Surface* s = pictures[next].surface.get();
      // Three pictures 512 wide start at x 2, 516 and 1030. A fourth at 1544 would need 2058
      // texels with its padding, so it opens a new shelf below the tallest picture of this one.
      if (x + s->w + kPadding > kAtlasSide) {
        x = kPadding;
        y += shelf + kPadding;
        shelf = 0;
      }
      if (y + s->h + kPadding > kAtlasSide) break;  // the page is full
      SDL_Rect at{x, y, s->w, s->h};
      // Copies colour and alpha unchanged. Blending onto the transparent page would multiply the
      // colour by alpha here and again when drawn, darkening soft edges. The mode stays set on the
      // surface that Pixels later returns.
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_NONE);
      SDL_BlitSurface(s, nullptr, page.get(), &at);
      placed.push_back({pictures[next].path, at, MeanColour(s)});
      x += s->w + kPadding;
      shelf = std::max(shelf, s->h);
    }
    // Regions are written only after the upload, since they need the page's texture pointer; until
    // then the positions wait in `placed`.
    TextureHandle texture(SDL_CreateTextureFromSurface(renderer_, page.get()));
    if (!texture) return;
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    for (const Placed& p : placed) {
      regions_[p.path] = {texture.get(),
                          {static_cast<float>(p.at.x), static_cast<float>(p.at.y), static_cast<float>(p.at.w),
                           static_cast<float>(p.at.h)},
                          static_cast<float>(kAtlasSide),
                          static_cast<float>(kAtlasSide),
                          p.mean};
    }
    pages_.push_back(std::move(texture));
  }
  for (Picture& picture : pictures) {
    if (picture.surface) pixels_[picture.path] = std::move(picture.surface);
  }
}

// The pointer stays valid as more regions are added, because map nodes do not move.
const TextureRegion* TextureStore::Find(std::string_view path) const {
  auto it = regions_.find(path);
  return it == regions_.end() ? nullptr : &it->second;
}

SDL_Surface* TextureStore::Pixels(std::string_view path) const {
  auto it = pixels_.find(path);
  return it == pixels_.end() ? nullptr : it->second.get();
}

// A target of the same size is returned with its contents. A new size destroys the old texture, so
// callers must not hold on to the earlier pointer, and the new one has to be drawn again.
SDL_Texture* TextureStore::RenderTexture(const std::string& name, int width, int height) {
  auto it = targets_.find(name);
  if (it != targets_.end()) {
    int w = 0, h = 0;
    SDL_QueryTexture(it->second.get(), nullptr, nullptr, &w, &h);
    if (w == width && h == height) return it->second.get();
    targets_.erase(it);
  }
  TextureHandle texture(
      SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height));
  if (!texture) return nullptr;
  SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
  SDL_Texture* raw = texture.get();
  const auto w = static_cast<float>(width), h = static_cast<float>(height);
  // The mean is left at its white default, since the contents are not known on the CPU.
  regions_[name] = {raw, {0, 0, w, h}, w, h};
  targets_[name] = std::move(texture);
  return raw;
}

}  // namespace skiprock::render
