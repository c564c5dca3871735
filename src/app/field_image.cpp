/*
 * Turns a map layout and its brick status bytes into an RGB raster and writes that raster out
 * through libpng. DrawField measures the bounding box of bricks and walls, then paints background,
 * walls and bricks in that order, taking brick colours from BrickStatusColor. ParseHexBytes
 * produces the kind of byte vector DrawField takes as status. An empty field gives a 0 by 0
 * picture, which WritePng refuses.
 */
#include "app/field_image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "game/rules/config.h"
#include "game/rules/game_config.h"

namespace skiprock::app {

namespace {

// Lowest status byte that counts as creep; everything from here up to 255 gets the creep colour.
constexpr uint8_t kCreepStatus = 100;
const engine::Color kWall = engine::Color::FromBytes(60, 60, 60);
const engine::Color kBackground = engine::Color::FromBytes(24, 24, 24);
/// An owner byte beyond the ten players cannot come from a sound server; it stands out in magenta.
const engine::Color kUnknown = engine::Color::FromBytes(255, 0, 255);

// Clamps before scaling, because a value outside 0..1 would not fit the byte. Rounding goes to
// nearest: 0.5 gives 127.5, which becomes 128.
uint8_t Channel(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

/// Bricks sit on integer centres; the picture's grid is their bounding box.
struct Grid {
  // The inverted range (maxX below minX) means empty. The first Add replaces both ranges instead
  // of widening them, so a field spanning x 5..9 does not get stretched to include 0.
  int minX = 0, maxX = -1, minY = 0, maxY = -1;
  void Add(engine::Vec2 c) {
    const int x = static_cast<int>(std::lround(c.x)), y = static_cast<int>(std::lround(c.y));
    if (maxX < minX) {
      minX = maxX = x;
      minY = maxY = y;
      return;
    }
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
};

// Paints one cell as a square of pixels. The centre must already have been added to the grid and
// the image sized from that grid, since the pixel offsets rely on both. With minX -2 and 8-pixel
// cells, a centre at x 1 is column 3 and covers pixels 24 to 31.
void FillCell(FieldImage& image, const Grid& grid, engine::Vec2 centre, int cell, engine::Color colour, bool gap) {
  const int column = static_cast<int>(std::lround(centre.x)) - grid.minX;
  const int row = grid.maxY - static_cast<int>(std::lround(centre.y));  // highest y at the top
  const uint8_t r = Channel(colour.r), g = Channel(colour.g), b = Channel(colour.b);
  // A one-pixel seam between bricks keeps the grid readable.
  const int inner = gap && cell > 3 ? cell - 1 : cell;
  for (int dy = 0; dy < inner; ++dy) {
    for (int dx = 0; dx < inner; ++dx) {
      // Pixel rows above, times the width, plus the pixel column, times 3 bytes. In an
      // 80-pixel-wide image with 8-pixel cells, row 1, column 2 starts at (8 * 80 + 16) * 3 =
      // 1968.
      const size_t at = (static_cast<size_t>(row * cell + dy) * static_cast<size_t>(image.width) +
                         static_cast<size_t>(column * cell + dx)) *
                        3;
      image.rgb[at] = r;
      image.rgb[at + 1] = g;
      image.rgb[at + 2] = b;
    }
  }
}

}  // namespace

// The order of the tests matters: 0 is taken out first so that status - 1 is a valid index, and
// status 1 maps to Players[0]. Values above MaxPlayer but below kCreepStatus fall through to
// kUnknown.
engine::Color BrickStatusColor(uint8_t status) {
  const game::Config& config = game::Config::Get();
  if (status == 0) return config.PlayerNone;
  if (status >= kCreepStatus) return config.CreepBrick;
  if (status <= game::GameConfig::MaxPlayer) return config.Players[status - 1].BrickColor;
  return kUnknown;
}

FieldImage DrawField(const game::MapLayout& layout, const std::vector<uint8_t>& status, int cellPixels) {
  FieldImage image;
  Grid grid;
  for (engine::Vec2 c : layout.bricks) grid.Add(c);
  for (engine::Vec2 c : layout.walls) grid.Add(c);
  // With no bricks or walls the grid is still inverted, and the sizes below would be meaningless.
  if (grid.maxX < grid.minX || cellPixels < 1) return image;
  // Both ends of the range are cells, hence the + 1: x from -3 to 6 is 10 columns, 80 pixels wide
  // at 8 pixels per cell.
  image.width = (grid.maxX - grid.minX + 1) * cellPixels;
  image.height = (grid.maxY - grid.minY + 1) * cellPixels;
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  for (size_t i = 0; i < image.rgb.size(); i += 3) {
    image.rgb[i] = Channel(kBackground.r);
    image.rgb[i + 1] = Channel(kBackground.g);
    image.rgb[i + 2] = Channel(kBackground.b);
  }
  // Walls go first, so a brick on the same cell is painted over the wall. They have no seam and
  // join into a solid area.
  for (engine::Vec2 c : layout.walls) FillCell(image, grid, c, cellPixels, kWall, false);
  for (size_t i = 0; i < layout.bricks.size(); ++i) {
    const uint8_t s = i < status.size() ? status[i] : 0;
    FillCell(image, grid, layout.bricks[i], cellPixels, BrickStatusColor(s), true);
  }
  return image;
}

bool WritePng(const FieldImage& image, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0) return fail("the picture is empty");
  // The unique_ptr closes the file on each return below, including the libpng failure path.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return fail("cannot write " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return fail("libpng: out of memory");
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return fail("libpng: out of memory");
  }
  // libpng reports its failures by longjmp; nothing with a destructor is made between here and the end.
  if (setjmp(png_jmpbuf(png))) {
    // A libpng error in a later call resumes here, so both structs are released before returning.
    png_destroy_write_struct(&png, &info);
    return fail("libpng could not write " + path);
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    // Rows are packed without padding, so row y starts at y * width * 3, matching the layout
    // FillCell writes.
    png_write_row(png, image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Builds the result in a local vector and moves it out only at the end, so on failure the caller's
// bytes stay as they were. Empty text succeeds and yields no bytes. "1f" becomes 1 * 16 + 15 = 31.
bool ParseHexBytes(const std::string& hex, std::vector<uint8_t>& bytes) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  bytes = std::move(out);
  return true;
}

}  // namespace skiprock::app
