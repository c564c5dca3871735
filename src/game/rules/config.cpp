/*
 * Builds the game's tables from the deployment settings and publishes one shared copy. Build
 * itself touches no shared state, while Initialize and Get both run it under the same once-flag.
 * Whichever of the two comes first therefore fixes the settings for the rest of the process.
 */
#include "game/rules/config.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace skiprock::game {
namespace {

using engine::Color;
using engine::Vec3;

Color Rgb(int r, int g, int b) { return Color::FromBytes(r, g, b); }

/// "https://host/" and "https://host" name the same registry; the paths are appended to the latter.
std::string WithoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Guards the single write to g_config; after that the pointer is read without a lock, so nothing
// may reassign it outside call_once.
std::once_flag g_built;
std::unique_ptr<const Config> g_config;

}  // namespace

Config Config::Build(const ConfigSettings& settings) {
  const std::string base = WithoutTrailingSlashes(settings.RegistryBaseUrl);
  // Designated initialisers must follow the declaration order of Config's fields, so a new field
  // goes at the same place in both.
  return Config{
      .AnalyticsAppId = settings.AnalyticsAppId,
      .ServerListUrl = base + "/api/util/server_list",
      .ServerUrl = base + "/api/util/get_server",
      .PlayerNone = Rgb(148, 199, 127),
      .CreepBrick = Rgb(180, 180, 180),
      .ViewPackagePath = settings.ViewPackagePath,
      .ViewPackageName = "Skiprock",
      .PlayerStartPos = {Vec3(-25, -11, 0), Vec3(25, 11, 0), Vec3(-25, 11, 0), Vec3(25, -11, 0), Vec3(0, -34, 0),
                         Vec3(0, 34, 0), Vec3(-25, -34, 0), Vec3(25, 34, 0), Vec3(-25, 34, 0), Vec3(25, -34, 0)},
      .Players =
          {
              PlayerConfig("Green", Rgb(229, 75, 75), Rgb(78, 160, 81)),
              PlayerConfig("Purple", Rgb(22, 124, 128), Rgb(90, 52, 153)),
              PlayerConfig("SkyBlue", Rgb(255, 135, 14), Rgb(53, 103, 183)),
              PlayerConfig("Yellow", Rgb(119, 210, 44), Rgb(205, 110, 43)),
              PlayerConfig("DarkGrey", Rgb(57, 164, 68), Rgb(66, 58, 92)),
              PlayerConfig("Pink", Rgb(44, 63, 175), Rgb(139, 59, 104)),
              PlayerConfig("Orange", Rgb(224, 19, 88), Rgb(136, 51, 51)),
              PlayerConfig("LightGrey", Rgb(224, 19, 88), Rgb(94, 112, 135)),
              PlayerConfig("Brown", Rgb(23, 138, 238), Rgb(143, 89, 55)),
              PlayerConfig("CobaltBlue", Rgb(146, 31, 170), Rgb(36, 81, 100)),
          },
      .BallConfigs =
          {
              // (id, speed, hp, consume, launch, end)
              BallConfig(0, 12, 20, 20, 0, 0),
              BallConfig(1, 5, 20, 20, 0, 0),
              BallConfig(2, 10, 5, 20, 0, 0),
              BallConfig(1, 10, 1, 20, 0, 1),
              BallConfig(2, 20, 1, 20, 0, 2),
          },
  };
}

bool Config::Initialize(const ConfigSettings& settings) {
  // Set only if this call runs the lambda. After an earlier Get or Initialize the lambda is
  // skipped, the new settings are dropped and false is returned.
  bool applied = false;
  std::call_once(g_built, [&] {
    g_config = std::make_unique<const Config>(Build(settings));
    applied = true;
  });
  return applied;
}

const Config& Config::Get() {
  // Concurrent first callers wait here until the build finishes, so the dereference below needs no
  // null check. If Build throws, the flag stays unset and the next call tries again.
  std::call_once(g_built, [] { g_config = std::make_unique<const Config>(Build(ConfigSettings{})); });
  return *g_config;
}

}  // namespace skiprock::game
