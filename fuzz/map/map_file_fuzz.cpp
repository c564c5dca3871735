// Random bytes as a map file: the reader must never crash, hang or overflow, and what it reports
// must hold together (a layout with bricks within the brick index; an error that names the file,
// a line and a column).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "game/scene/map_layout.h"

namespace {

bool NamesFileLineAndColumn(std::string_view error) {
  constexpr std::string_view kPrefix = "fuzz.map:";
  if (!error.starts_with(kPrefix)) return false;
  size_t i = kPrefix.size();
  for (int field = 0; field < 2; ++field) {
    const size_t start = i;
    while (i < error.size() && error[i] >= '0' && error[i] <= '9') ++i;
    if (i == start || i >= error.size() || error[i] != ':') return false;
    ++i;
  }
  return error.substr(i).starts_with(" ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const skiprock::game::MapLayout layout = skiprock::game::ParseMap(text, "fuzz.map");
    if (layout.bricks.empty() || layout.bricks.size() > 32767) std::abort();
  } catch (const skiprock::game::MapFileError& e) {
    if (!NamesFileLineAndColumn(e.what())) std::abort();
  }
  return 0;
}
