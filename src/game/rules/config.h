#pragma once
// The static tables of the game, identical on every peer, and the three deployment settings they carry.
//
//   const Config& config = Config::Get();
//   config.BallConfigs[type].Speed;   config.PlayerStartPos[playerIndex];   config.ServerUrl;
//
// The tables are built once, on the first Get() or by Initialize() at start-up, and never change after.
#include <array>
#include <string>

#include "game/rules/ball_config.h"
#include "game/rules/game_config.h"
#include "game/rules/player_config.h"
#include "platform/engine/math.h"

namespace skiprock::game {

/// The deployment settings that the tables carry. The defaults suit a local run.
struct ConfigSettings {
  /// Scheme and host of the web registry, e.g. "https://registry.example.org".
  std::string RegistryBaseUrl = "http://127.0.0.1:8080";
  /// Resource path of the authored UI package.
  std::string ViewPackagePath = "ui/Skiprock";
  /// 16 lower-case letters and digits.
  std::string AnalyticsAppId = "0000000000000000";
};

struct Config {
  std::string AnalyticsAppId;
  /// Registry base address + "/api/util/server_list". Nothing asks for the list.
  std::string ServerListUrl;
  /// Registry base address + "/api/util/get_server".
  std::string ServerUrl;
  /// An unowned brick with no hit points left.
  engine::Color PlayerNone;
  /// Creep bricks show their own picture, untinted; kept for completeness.
  engine::Color CreepBrick;
  std::string ViewPackagePath;
  /// Name under which the UI package's components are created.
  std::string ViewPackageName;
  /// Base start position per player index. Slots 0/1, 2/3, 4/5, 6/7 and 8/9 are point-symmetric.
  std::array<engine::Vec3, GameConfig::MaxPlayer> PlayerStartPos;
  /// Colours per player index.
  std::array<PlayerConfig, GameConfig::MaxPlayer> Players;
  /// Parameters per ball type 0..4.
  std::array<BallConfig, 5> BallConfigs;

  /// The tables. Built with the settings given to Initialize(), or with the defaults when Get() comes first.
  static const Config& Get();

  /// Applies the deployment settings; call once at start-up, before anything reads the tables.
  /// Returns false (and changes nothing) when the tables were already built.
  static bool Initialize(const ConfigSettings& settings);

  /// The tables for the given settings (what Get() returns after Initialize(settings)).
  static Config Build(const ConfigSettings& settings);
};

}  // namespace skiprock::game
