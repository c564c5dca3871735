// The map file reader takes files from outside: every broken map is refused with an error that
// names the file, the line and the column; a good one reads in map order.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "game/scene/map_layout.h"

namespace skiprock::game {
namespace {

// "(no error)" stands in for a message when the map parses, so a broken map accepted by mistake
// shows up as a mismatch. An exception of another type is not caught here and fails the test.
std::string ErrorOf(const std::string& text) {
  try {
    ParseMap(text, "arena.map");
  } catch (const MapFileError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(MapFile, BrokenMapsAreRefusedNamingFileLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Lines and columns count from 1, and the column is that of the offending byte: in "origin  3
  // 1.5" the two spaces put 3 at column 9 and 1.5 at column 13. Range limits apply to cells as
  // well as the origin: from x 999999 the third cell would be 1000001, hence 2:3. Errors about the
  // map as a whole point just past the last line. The explicit length 15 keeps the zero byte,
  // where a plain literal would end.
  const Case cases[] = {
      {"", "arena.map:1:1: the map has no bricks"},
      {"; only a comment\n\n", "arena.map:3:1: the map has no bricks"},
      {"origin 0 0\n...\n###\n", "arena.map:4:1: the map has no bricks"},
      {"ooo\n", "arena.map:1:1: expected \"origin X Y\" before the first row"},
      {"origin 0\nooo\n", "arena.map:1:1: expected \"origin X Y\""},
      {"origin 0 0 0\nooo\n", "arena.map:1:1: expected \"origin X Y\""},
      {"originals 0 0\nooo\n", "arena.map:1:1: expected \"origin X Y\""},
      {"origin x 0\nooo\n", "arena.map:1:8: origin x is not a whole number"},
      {"origin  3   1.5\nooo\n", "arena.map:1:13: origin y is not a whole number"},
      {"origin +3 1\nooo\n", "arena.map:1:8: origin x is not a whole number"},
      {"origin 99999999999 0\nooo\n", "arena.map:1:8: origin x is not a whole number"},
      {"origin 2147483647 0\noo\n", "arena.map:1:8: origin x lies beyond +-1000000"},
      {"origin 0 -2147483648\noo\n", "arena.map:1:10: origin y lies beyond +-1000000"},
      {"origin 999999 0\nooo\n", "arena.map:2:3: the cell lies beyond +-1000000"},
      {"origin 0 -1000000\nooo\nooo\n", "arena.map:3:1: the cell lies beyond +-1000000"},
      {"origin 0 0\nooo\norigin 1 1\n", "arena.map:3:1: second origin line"},
      {"origin 0 0\r\noo#\r\no?o\r\n", "arena.map:3:2: unknown cell '?' (expected 'o', '#', '.' or ' ')"},
      {"origin 0 0\no\to\n", "arena.map:2:2: unknown cell byte 0x09 (expected 'o', '#', '.' or ' ')"},
      {std::string("origin 0 0\noo\xff\n"), "arena.map:2:3: unknown cell byte 0xff (expected 'o', '#', '.' or ' ')"},
      {std::string("origin 0 0\no\0o\n", 15), "arena.map:2:2: unknown cell byte 0x00 (expected 'o', '#', '.' or ' ')"},
      {"origin 0 0\n" + std::string(32768, 'o') + "\n",
       "arena.map:3:1: more bricks than a 16-bit brick index can name"},
  };
  // The label is cut to 40 characters because the last map holds 32768 cells.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.error) << c.text.substr(0, 40);
}

TEST(MapFile, AGoodMapReadsRowByRowFromTheTop) {
  // The top row has y 1 and each later row is one lower. Blank and comment lines take up no row,
  // so "oo" lands at y -1, right below " o." at y 0. Spaces and dots still move x along: the brick
  // in " o." is at x 0.
  const MapLayout layout = ParseMap("; a small field\norigin -1 1\r\n#o#\n o.\n\n;\noo\n", "arena.map");
  EXPECT_EQ(layout.bricks, (std::vector<engine::Vec2>{{0, 1}, {0, 0}, {-1, -1}, {0, -1}}));
  EXPECT_EQ(layout.walls, (std::vector<engine::Vec2>{{-1, 1}, {1, 1}}));
  EXPECT_NO_THROW(ParseMap(std::string(DefaultMapText()), "default.map"));
}

TEST(MapFile, FilesThatCannotBeReadAreNamed) {
  const std::string dir = ::testing::TempDir();
  auto errorOfFile = [](const std::string& path) {
    try {
      LoadMapFile(path);
    } catch (const MapFileError& e) {
      return std::string(e.what());
    }
    return std::string("(no error)");
  };
  EXPECT_EQ(errorOfFile(dir + "/no-such.map"), dir + "/no-such.map: cannot be read");
  EXPECT_EQ(errorOfFile(dir), dir + ": is a directory");
  // This device never ends, so the reader has to stop by itself once past the limit.
  EXPECT_EQ(errorOfFile("/dev/zero"), "/dev/zero: is larger than 1 MiB, the most a map file may be");
  const std::string broken = dir + "/broken.map";
  FILE* file = std::fopen(broken.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("origin 0 0\nooX\n", file);
  std::fclose(file);
  // The path takes the place of the map name in a parse error; X is the third cell of the second
  // line.
  EXPECT_EQ(errorOfFile(broken), broken + ":2:3: unknown cell 'X' (expected 'o', '#', '.' or ' ')");
  std::filesystem::remove(broken);
}

}  // namespace
}  // namespace skiprock::game
