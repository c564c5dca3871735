#pragma once
// A player's chosen name: what a person may type (settings, --name), what the server accepts from
// a connect request and what the screens show. Without one a player is "玩家N".
#include <optional>
#include <string>
#include <string_view>

namespace skiprock::game {

/// Most characters (code points) of a name.
inline constexpr size_t kMaxPlayerNameChars = 12;

/// `raw` without leading and trailing spaces, when what is left is a usable name: valid UTF-8,
/// 1 to kMaxPlayerNameChars characters, none of them a control character. Otherwise nothing, and
/// `why` (when given) says what is wrong in words a player understands.
std::optional<std::string> CleanPlayerName(std::string_view raw, std::string* why = nullptr);

/// What the screens call the player of `playerIndex`: its name when it has a usable one, else
/// "玩家" + (playerIndex + 1).
std::string PlayerLabel(int playerIndex, std::string_view name);

}  // namespace skiprock::game
