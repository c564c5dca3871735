/*
 * Turns map text into brick and wall centres, or throws a MapFileError at the first problem found.
 * ParseMap goes line by line, requires the origin before any row, and then maps each character to
 * a cell, with x growing by column and y falling by row. LoadMapFile feeds it a size-limited file
 * and DefaultMap the built-in text, so both follow the same rules.
 */
#include "game/scene/map_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/scene/default_map_text.h"
#include "platform/engine/bounded_file.h"

namespace skiprock::game {

namespace {

// Not returning is part of the contract: the parsing code carries on after a check without
// handling a failed result.
[[noreturn]] void Fail(const std::string& source, int line, int column, const std::string& what) {
  throw MapFileError(source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + what);
}

// Cell coordinates stay well inside the range where a float holds every whole number exactly.
constexpr int64_t kMaxCoordinate = 1'000'000;

// Succeeds only when the whole string is consumed, so "12a" fails. "+5" fails too, because
// from_chars accepts no plus sign, and a number too large for int is caught by the error code.
bool ParseInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// "origin X Y" with whole numbers, so that brick centres fall on whole-number coordinates.
void ParseOrigin(std::string_view line, const std::string& source, int lineNo, int& x, int& y) {
  // Columns are counted from 1: in "origin -27 36" the words start at columns 1, 8 and 12.
  std::vector<std::pair<std::string_view, int>> words;  // word, column
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start), static_cast<int>(start) + 1);
  }
  if (words.size() != 3 || words[0].first != "origin") Fail(source, lineNo, 1, "expected \"origin X Y\"");
  if (!ParseInt(words[1].first, x)) Fail(source, lineNo, words[1].second, "origin x is not a whole number");
  if (!ParseInt(words[2].first, y)) Fail(source, lineNo, words[2].second, "origin y is not a whole number");
  // `axis` doubles as the index into `words`, where 1 is the x word and 2 the y word, so the error
  // points at the right column.
  for (int axis : {1, 2}) {
    const int value = axis == 1 ? x : y;
    if (value < -kMaxCoordinate || value > kMaxCoordinate) {
      Fail(source, lineNo, words[static_cast<size_t>(axis)].second,
           std::string("origin ") + (axis == 1 ? "x" : "y") + " lies beyond +-1000000");
    }
  }
}

// Shows printable ASCII in quotes and anything else as hex, a tab as "byte 0x09". Cells are single
// bytes, so a multi-byte UTF-8 character is reported by its first byte.
std::string DescribeCell(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7f) return std::string("'") + c + "'";
  return fmt::format("byte 0x{:02x}", byte);
}

}  // namespace

MapLayout ParseMap(std::string_view text, const std::string& sourceName) {
  MapLayout layout;
  bool haveOrigin = false;
  int originX = 0, originY = 0, row = 0, lineNo = 0;
  size_t pos = 0;
  // The "<=" allows one more pass after a final newline; it sees an empty line and ends the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines do not advance `row`, so a blank or comment line between two rows leaves no
    // gap in the field. An empty row has to be written with '.' or spaces.
    if (line.empty() || line.front() == ';') {
      if (end == text.size()) break;
      continue;
    }
    if (line.starts_with("origin")) {
      if (haveOrigin) Fail(sourceName, lineNo, 1, "second origin line");
      if (row > 0) Fail(sourceName, lineNo, 1, "origin must come before the first row");
      ParseOrigin(line, sourceName, lineNo, originX, originY);
      haveOrigin = true;
      continue;
    }
    if (!haveOrigin) Fail(sourceName, lineNo, 1, "expected \"origin X Y\" before the first row");
    for (size_t col = 0; col < line.size(); ++col) {
      // With "origin -27 36" the third character of the third row lands at x = -27 + 2 = -25 and y
      // = 36 - 2 = 34. ParseOrigin has already bounded the start and the cells only move right and
      // down, so the check below needs just the upper x and the lower y limit.
      const int64_t x = int64_t{originX} + static_cast<int64_t>(col);
      const int64_t y = int64_t{originY} - row;
      if (x > kMaxCoordinate || y < -kMaxCoordinate) {
        Fail(sourceName, lineNo, static_cast<int>(std::min<size_t>(col, INT32_MAX - 1)) + 1,
             "the cell lies beyond +-1000000");
      }
      const engine::Vec2 centre{static_cast<float>(x), static_cast<float>(y)};
      switch (line[col]) {
        case 'o': layout.bricks.push_back(centre); break;
        case '#': layout.walls.push_back(centre); break;
        case '.':
        case ' ': break;
        default:
          Fail(sourceName, lineNo, static_cast<int>(col) + 1,
               "unknown cell " + DescribeCell(line[col]) + " (expected 'o', '#', '.' or ' ')");
      }
    }
    ++row;
    if (end == text.size()) break;
  }
  if (layout.bricks.empty()) Fail(sourceName, lineNo, 1, "the map has no bricks");
  if (layout.bricks.size() > 32767) Fail(sourceName, lineNo, 1, "more bricks than a 16-bit brick index can name");
  return layout;
}

MapLayout LoadMapFile(const std::string& path) {
  // A map of the most bricks a 16-bit index names, one character each, is about 32 KiB.
  constexpr engine::FileBound kBound{1 << 20, "a map file"};
  std::string why;
  const std::optional<std::string> text = engine::ReadBoundedFile(path, kBound, &why);
  // A file that cannot be read raises the same exception type as one that cannot be parsed, so
  // callers need only one handler.
  if (!text) throw MapFileError(path + ": " + why);
  return ParseMap(*text, path);
}

std::string_view DefaultMapText() { return kDefaultMapText; }

const MapLayout& DefaultMap() {
  // Parsed on the first call and then kept, so the returned reference stays valid until the
  // program shuts down.
  static const MapLayout layout = ParseMap(kDefaultMapText, "assets/maps/default.map");
  return layout;
}

}  // namespace skiprock::game
