#pragma once
// A picture of the field: every brick in the colour of its status byte (its owner's BrickColor,
// the neutral colour or the creep colour), the walls in grey, one square of pixels per cell.
#include <cstdint>
#include <string>
#include <vector>

#include "game/scene/map_layout.h"
#include "platform/engine/math.h"

namespace skiprock::app {

/// The colour a brick shows for its status byte: 0 neutral, player index + 1 owned, 100 and more creep.
engine::Color BrickStatusColor(uint8_t status);

struct FieldImage {
  int width = 0;
  int height = 0;
  /// Row-major RGB, 3 bytes per pixel, top row first.
  std::vector<uint8_t> rgb;
};

/// Draws the field. `status` holds one byte per brick in map order; bricks past its end are
/// drawn neutral.
FieldImage DrawField(const game::MapLayout& layout, const std::vector<uint8_t>& status, int cellPixels = 8);

/// Writes the picture as PNG; false (and `error` filled) when the file cannot be written.
bool WritePng(const FieldImage& image, const std::string& path, std::string* error);

/// Reads bytes from their hex text ("0a01ff..."); false when the text is not hex of whole bytes.
bool ParseHexBytes(const std::string& hex, std::vector<uint8_t>& bytes);

}  // namespace skiprock::app
