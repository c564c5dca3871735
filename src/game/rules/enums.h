#pragma once
// The game's small enumerations.
#include <cstdint>
#include <string_view>

namespace skiprock::game {

/// State of the match manager.
enum class GameStatus : int32_t { None = 0, Matching = 1, Playing = 2 };

/// Ball types that behave differently; the others (2 to 4) are told apart by their table row only.
enum class BallType : int32_t { Normal = 0, Heavy = 1 };

/// What a special item gives.
enum class ItemType : int32_t { SpeedUp = 0, Split = 1, ExtraBall = 2 };

/// Sprite families of the sprite catalogue.
enum class SpriteType : int32_t { Ball = 0, Character = 1, Item = 2 };

/// Four screens; views themselves are opened by their text names.
enum class UIName : int32_t { MainView = 0, BattleView = 1, GameEndDialog = 2, GameStartDialog = 3 };

/// "None", "Matching" or "Playing", for log lines.
std::string_view ToString(GameStatus status);

}  // namespace skiprock::game
