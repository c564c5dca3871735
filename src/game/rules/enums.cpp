/*
 * Maps a match state to a string literal, so the returned view stays valid; unlisted values give
 * "Unknown".
 */
#include "game/rules/enums.h"

namespace skiprock::game {

std::string_view ToString(GameStatus status) {
  switch (status) {
    case GameStatus::None: return "None";
    case GameStatus::Matching: return "Matching";
    case GameStatus::Playing: return "Playing";
  }
  return "Unknown";
}

}  // namespace skiprock::game
