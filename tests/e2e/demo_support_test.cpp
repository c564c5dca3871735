// What the demo reads from its children and the picture it draws of the field.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/demo_status.h"
#include "app/field_image.h"
#include "game/rules/config.h"

namespace skiprock::app {
namespace {

TEST(StatusLines, ReadTheServersStatusAndTheBotsResults) {
  // Each top entry is index:value and is kept in the order of the text, not sorted by index: 2, 0,
  // 1 stays so, which is why the third pair is looked up by index 1.
  const auto status = ParseStatusLine("STATUS clock=123.4 players=3 top=2:0.500000,0:0.250000,1:0.000000");
  ASSERT_TRUE(status);
  EXPECT_FLOAT_EQ(status->clock, 123.4f);
  EXPECT_EQ(status->players, 3);
  ASSERT_EQ(status->top.size(), 3u);
  EXPECT_EQ(status->top[0], (std::pair<int, float>{2, 0.5f}));
  EXPECT_EQ(status->top[2].first, 1);

  // An empty top= gives an empty list, not a refusal, and the balls= field after it does not spoil
  // the line.
  const auto empty = ParseStatusLine("STATUS clock=0.0 players=0 top= balls=0");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->top.empty());

  const auto result = ParseResultLine("RESULT bot=4 player=7 rank=2 text=恭喜获得第2名！");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->bot, 4);
  EXPECT_EQ(result->player, 7);
  EXPECT_EQ(result->rank, 2);
  EXPECT_EQ(result->text, "恭喜获得第2名！");
  // A bot without a rank sends the word none, which reads as rank 0. A literal rank=0 is refused
  // in the next test, so 0 can only mean no rank.
  const auto lost = ParseResultLine("RESULT bot=1 player=-1 rank=none");
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->rank, 0);
  EXPECT_EQ(RankText(3), "恭喜获得第3名！");
}

TEST(StatusLines, RefuseWhatIsNotAStatusOrAResult) {
  // One junk entry in top refuses the whole line, nan does not pass as a clock, and STATUS must
  // start the line, so the same text behind a log prefix is not taken.
  for (const char* line : {"", "STATUS", "STATUS players=3", "STATUS clock=x players=3", "STATUS clock=nan players=1",
                           "STATUS clock=1 players=2 top=1:0.5,junk", "STATUSclock=1 players=2",
                           "12:00:00 I [server] STATUS clock=1 players=2"}) {
    EXPECT_FALSE(ParseStatusLine(line)) << line;
  }
  for (const char* line : {"RESULT bot=1", "RESULT bot=1 player=0 rank=0", "RESULT bot=a player=0 rank=1",
                           "RESULT bot=1 player=0 rank=-2"}) {
    EXPECT_FALSE(ParseResultLine(line)) << line;
  }
}

TEST(StatusLines, ReadyLinesNameTheirRoleAndAPortInRange) {
  EXPECT_EQ(ParseReadyPort("READY server port=40123", "server"), 40123);
  EXPECT_EQ(ParseReadyPort("READY registry port=8080 scheme=https", "registry"), 8080);
  // The first line is well formed but names another role, so a caller waiting for the server
  // cannot pick up the registry's port. 65536 is one past the largest TCP port.
  for (const char* line : {"READY registry port=8080", "READY server port=0", "READY server port=65536",
                           "READY server port=x", "READY server", "READYserver port=1"}) {
    EXPECT_FALSE(ParseReadyPort(line, "server")) << line;
  }
}

TEST(FieldPicture, HexOfTheStatusBytes) {
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ParseHexBytes("000aff65", bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x0a, 0xff, 0x65}));
  // The vector still holds four bytes here, so this shows that a parse replaces the contents and
  // does not append.
  ASSERT_TRUE(ParseHexBytes("", bytes));
  EXPECT_TRUE(bytes.empty());
  // The 7 is a marker: an odd number of digits and a non-hex digit must both fail before the
  // output is touched.
  bytes = {7};
  EXPECT_FALSE(ParseHexBytes("abc", bytes));
  EXPECT_FALSE(ParseHexBytes("zz", bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>{7}) << "a refused text leaves the bytes alone";
}

// Rounds to the nearest byte: 0.5 * 255 = 127.5 becomes 128, where a plain cast would give 127 and
// miss an exact comparison.
std::array<uint8_t, 3> Rgb(engine::Color c) {
  auto channel = [](float v) { return static_cast<uint8_t>(std::lround(v * 255.0f)); };
  return {channel(c.r), channel(c.g), channel(c.b)};
}

// Rows are packed without padding, three bytes a pixel: in a picture 12 wide, pixel (9, 5) starts
// at byte (5 * 12 + 9) * 3 = 207. The caller keeps x and y inside the picture.
std::array<uint8_t, 3> PixelAt(const FieldImage& image, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 3;
  return {image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]};
}

TEST(FieldPicture, EachBrickShowsTheColourOfItsStatus) {
  const game::Config& config = game::Config::Get();
  struct Case {
    uint8_t status;
    engine::Color colour;
  };
  // A player's status is the index plus one, as 0 means neutral: 1 is Players[0] and 10 is
  // Players[9]. 100 and 105 share one creep colour.
  const Case cases[] = {{0, config.PlayerNone},
                        {1, config.Players[0].BrickColor},
                        {10, config.Players[9].BrickColor},
                        {100, config.CreepBrick},
                        {105, config.CreepBrick}};
  for (const Case& c : cases) EXPECT_EQ(BrickStatusColor(c.status), c.colour) << int(c.status);

  // Three bricks in a row at y = 0 (map order left to right) and a wall above the middle one.
  game::MapLayout layout;
  layout.bricks = {{-1, 0}, {0, 0}, {1, 0}};
  layout.walls = {{0, 1}};
  // The cells span x -1 to 1 and y 0 to 1, so at 4 pixels a cell the picture is 12 x 8. World y
  // points up while picture rows go down: rows 0 to 3 show y = 1 and rows 4 to 7 the bricks. Pixel
  // (9, 5) is thus column 2 of the lower row, the brick with status 104.
  const FieldImage image = DrawField(layout, {3, 0, 104}, 4);
  ASSERT_EQ(image.width, 12);
  ASSERT_EQ(image.height, 8);
  EXPECT_EQ(PixelAt(image, 1, 5), Rgb(config.Players[2].BrickColor)) << "owned by player index 2";
  EXPECT_EQ(PixelAt(image, 5, 5), Rgb(config.PlayerNone));
  EXPECT_EQ(PixelAt(image, 9, 5), Rgb(config.CreepBrick));
  EXPECT_NE(PixelAt(image, 5, 1), Rgb(config.PlayerNone)) << "the wall row is the top one";
  EXPECT_EQ(PixelAt(image, 1, 1), PixelAt(image, 11, 1)) << "empty cells share the background";

  // One status byte for three bricks: the third has none and must be drawn neutral.
  const FieldImage shortStatus = DrawField(layout, {3}, 4);
  EXPECT_EQ(PixelAt(shortStatus, 9, 5), Rgb(config.PlayerNone)) << "bricks without a status byte are neutral";
}

TEST(FieldPicture, WritesAPngThatReadsBackPixelForPixel) {
  game::MapLayout layout;
  layout.bricks = {{0, 0}, {1, 0}, {0, -1}, {1, -1}};
  // Two by two cells at 5 pixels make a 10 x 10 picture, each cell with a different status.
  const FieldImage image = DrawField(layout, {1, 2, 0, 101}, 5);
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "skiprock-field-test.png";
  std::string error;
  ASSERT_TRUE(WritePng(image, path.string(), &error)) << error;

  FILE* file = std::fopen(path.string().c_str(), "rb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_read_info(png, info);
  // Size and colour type are asserted before any row is read, because png_read_row takes no buffer
  // length and the row buffer below holds just three bytes a pixel.
  ASSERT_EQ(png_get_image_width(png, info), static_cast<png_uint_32>(image.width));
  ASSERT_EQ(png_get_image_height(png, info), static_cast<png_uint_32>(image.height));
  ASSERT_EQ(png_get_color_type(png, info), PNG_COLOR_TYPE_RGB);
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3), all;
  for (int y = 0; y < image.height; ++y) {
    png_read_row(png, row.data(), nullptr);
    // Rows arrive from top to bottom, so joining them gives the same layout as image.rgb and the
    // two compare directly.
    all.insert(all.end(), row.begin(), row.end());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  std::filesystem::remove(path);
  EXPECT_EQ(all, image.rgb);

  EXPECT_FALSE(WritePng(image, "/nonexistent-dir/x.png", &error));
  EXPECT_NE(error.find("/nonexistent-dir/x.png"), std::string::npos);
  // This path was writable above, so the refusal comes from the empty image.
  EXPECT_FALSE(WritePng(FieldImage{}, path.string(), &error));
}

}  // namespace
}  // namespace skiprock::app
