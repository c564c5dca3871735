/*
 * Pins the game's rule data to literal values: the match constants, start positions, ball and
 * player tables, colours and the addresses derived from settings. Most tests read the shared
 * instance through Config::Get(), while the address test builds separate objects with
 * Config::Build from its own settings. Colour checks go through ExpectColor, which asks
 * IsNearestFloat about one channel at a time. The last test compares the shared instance with
 * default settings, so nothing in the process may initialise it with other values first.
 */
#include "game/rules/config.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace skiprock::game {
namespace {

using engine::Color;
using engine::Vec3;

struct Rgb {
  int r, g, b;
};

// Whether `f` is the 32-bit float nearest to v / 255.
bool IsNearestFloat(float f, int v) {
  // Dividing in double gives a reference much finer than a float: 148 / 255.0 is about 0.58039216,
  // and the nearest float prints as 0.5803922.
  const double exact = v / 255.0;
  const double error = std::fabs(f - exact);
  // The two nextafter calls give the floats just above and just below f, and f passes if neither
  // lies closer to the exact value. The directions 2 and -1 lie outside the channel range, so a
  // neighbour exists even when f is 0 or 1.
  return error <= std::fabs(std::nextafter(f, 2.0f) - exact) && error <= std::fabs(std::nextafter(f, -1.0f) - exact);
}

// Rgb carries no alpha, so the colour must be fully opaque. The checks are non-fatal, so one call
// can report several wrong channels.
void ExpectColor(const Color& c, Rgb expected, const std::string& what) {
  EXPECT_TRUE(IsNearestFloat(c.r, expected.r)) << what << " r=" << c.r << " want " << expected.r;
  EXPECT_TRUE(IsNearestFloat(c.g, expected.g)) << what << " g=" << c.g << " want " << expected.g;
  EXPECT_TRUE(IsNearestFloat(c.b, expected.b)) << what << " b=" << c.b << " want " << expected.b;
  EXPECT_EQ(c.a, 1.0f) << what;
}

TEST(GameConfig, MatchConstants) {
  EXPECT_EQ(GameConfig::GameTime, 600);
  EXPECT_EQ(GameConfig::MaxPlayer, 10);
  EXPECT_EQ(GameConfig::MaxPlayerBall, 30);
  EXPECT_EQ(GameConfig::EnergyRecover, 10);
  EXPECT_EQ(GameConfig::PlayerMoveSpeed, 5);
  EXPECT_EQ(GameConfig::MatchingTimeOut, 10);
  EXPECT_EQ(GameConfig::BallCounsume, 20);
}

TEST(Config, StartPositions) {
  const auto& start = Config::Get().PlayerStartPos;
  // The pairing loop would also accept a table of zeros, so these literals anchor it. Together
  // they fix the partners as well: slot 4 at (0, -34) forces slot 5 to (0, 34).
  EXPECT_EQ(start[4], Vec3(0, -34, 0));
  EXPECT_EQ(start[9], Vec3(25, -34, 0));
  EXPECT_EQ(start[0], Vec3(-25, -11, 0));
  EXPECT_EQ(start[7], Vec3(25, 34, 0));
  // Slots 0/1, 2/3, ... 8/9 face each other through the centre.
  for (int i = 0; i < GameConfig::MaxPlayer; i += 2) {
    EXPECT_EQ(start[i] + start[i + 1], Vec3(0, 0, 0)) << "slots " << i << " and " << i + 1;
  }
}

TEST(Config, BallTable) {
  const auto& balls = Config::Get().BallConfigs;
  EXPECT_EQ(balls[2].Speed, 10);
  EXPECT_EQ(balls[2].Hp, 5);
  for (const BallConfig& ball : balls) EXPECT_EQ(ball.Consume, 20);

  // Here end comes before launch, the reverse of the BallConfig constructor, so take care when
  // copying numbers between the two.
  struct Row {
    int id, speed, hp, end, launch;
  };
  // A row's position is the ball type, and ids repeat: types 1 and 3 both have id 1, types 2 and 4
  // both have id 2.
  const Row rows[] = {{0, 12, 20, 0, 0}, {1, 5, 20, 0, 0}, {2, 10, 5, 0, 0}, {1, 10, 1, 1, 0}, {2, 20, 1, 2, 0}};
  // The loop runs over the size of the table, so a new ball type needs its own row above.
  for (size_t type = 0; type < balls.size(); ++type) {
    EXPECT_EQ(balls[type].Id, rows[type].id) << "type " << type;
    EXPECT_EQ(balls[type].Speed, rows[type].speed) << "type " << type;
    EXPECT_EQ(balls[type].Hp, rows[type].hp) << "type " << type;
    EXPECT_EQ(balls[type].End, rows[type].end) << "type " << type;
    EXPECT_EQ(balls[type].Launch, rows[type].launch) << "type " << type;
  }
}

TEST(Config, ColoursAreTheNearestFloatsOfTheirBytes) {
  const Config& config = Config::Get();
  ExpectColor(config.PlayerNone, {148, 199, 127}, "PlayerNone");
  ExpectColor(config.CreepBrick, {180, 180, 180}, "CreepBrick");
  // The channels read back as the documented seven-digit values.
  EXPECT_EQ(fmt::format("{:.7} {:.7} {:.7}", config.PlayerNone.r, config.PlayerNone.g, config.PlayerNone.b),
            "0.5803922 0.7803922 0.4980392");
  // Exact equality works because the seven-digit literal parses to the same float as the channel.
  EXPECT_EQ(config.PlayerNone.r, 0.5803922f);
  EXPECT_EQ(fmt::format("{:.7}", config.CreepBrick.r), "0.7058824");
}

TEST(Config, PlayerRows) {
  struct Row {
    const char* name;
    Rgb ball, brick;
  };
  // Rows follow the player index. Orange and LightGrey share a ball colour, so that colour alone
  // does not identify a player.
  const Row rows[] = {
      {"Green", {229, 75, 75}, {78, 160, 81}},     {"Purple", {22, 124, 128}, {90, 52, 153}},
      {"SkyBlue", {255, 135, 14}, {53, 103, 183}}, {"Yellow", {119, 210, 44}, {205, 110, 43}},
      {"DarkGrey", {57, 164, 68}, {66, 58, 92}},   {"Pink", {44, 63, 175}, {139, 59, 104}},
      {"Orange", {224, 19, 88}, {136, 51, 51}},    {"LightGrey", {224, 19, 88}, {94, 112, 135}},
      {"Brown", {23, 138, 238}, {143, 89, 55}},    {"CobaltBlue", {146, 31, 170}, {36, 81, 100}},
  };
  const auto& players = Config::Get().Players;
  for (int i = 0; i < GameConfig::MaxPlayer; ++i) {
    EXPECT_EQ(players[i].Name, rows[i].name);
    ExpectColor(players[i].BallColor, rows[i].ball, std::string(rows[i].name) + " ball");
    ExpectColor(players[i].BrickColor, rows[i].brick, std::string(rows[i].name) + " brick");
  }
}

TEST(Config, RegistryAddressesAreBuiltOnTheBaseAddress) {
  ConfigSettings settings;
  settings.RegistryBaseUrl = "https://registry.test";
  settings.ViewPackagePath = "packs/ui/Skiprock";
  settings.AnalyticsAppId = "a1b2c3d4e5f60718";
  const Config config = Config::Build(settings);
  EXPECT_EQ(config.ServerUrl, "https://registry.test/api/util/get_server");
  EXPECT_EQ(config.ServerListUrl, "https://registry.test/api/util/server_list");
  EXPECT_EQ(config.ViewPackagePath, "packs/ui/Skiprock");
  // The package name is the last segment of the path.
  EXPECT_EQ(config.ViewPackageName, "Skiprock");
  EXPECT_EQ(config.AnalyticsAppId, "a1b2c3d4e5f60718");

  // A trailing slash on the base address must not produce a double slash in the result.
  settings.RegistryBaseUrl = "https://registry.test/";
  EXPECT_EQ(Config::Build(settings).ServerUrl, "https://registry.test/api/util/get_server");
}

TEST(Config, IsBuiltOnceAndIgnoresSettingsAppliedAfterTheFirstRead) {
  const Config& first = Config::Get();
  const ConfigSettings defaults;
  EXPECT_EQ(first.ServerUrl, defaults.RegistryBaseUrl + "/api/util/get_server");
  EXPECT_EQ(first.ViewPackagePath, defaults.ViewPackagePath);
  EXPECT_EQ(first.AnalyticsAppId, defaults.AnalyticsAppId);

  ConfigSettings late;
  late.RegistryBaseUrl = "https://late.test";
  // Once the instance exists, Initialize reports false and changes neither its address nor its
  // contents.
  EXPECT_FALSE(Config::Initialize(late));
  EXPECT_EQ(&Config::Get(), &first);
  EXPECT_EQ(Config::Get().ServerUrl, defaults.RegistryBaseUrl + "/api/util/get_server");
}

}  // namespace
}  // namespace skiprock::game
