#pragma once
// The brick layout as text, one character per cell, read row by row from the top (highest y):
//
//   ; comment lines start with ';'
//   origin -27 36        <- world position of the first character of the first row
//   #######
//   #ooooo#              'o' brick, '#' wall, '.' or ' ' empty
//
// The reading order of the 'o' cells is the map order (the child order under bricksRoot).
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace skiprock::game {

class MapFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MapLayout {
  std::vector<engine::Vec2> bricks;  ///< centres, in map order
  std::vector<engine::Vec2> walls;   ///< centres of the wall cells
};

/// Parses map text; errors name `sourceName`, the line and the column.
MapLayout ParseMap(std::string_view text, const std::string& sourceName);
MapLayout LoadMapFile(const std::string& path);
/// The default field, built into the program.
const MapLayout& DefaultMap();
std::string_view DefaultMapText();

}  // namespace skiprock::game
