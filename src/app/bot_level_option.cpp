/*
 * Registers --level with a transformer that turns the word, in any letter case, into its
 * bot::BotLevel; without the flag, `level` keeps the value the caller put there.
 */
#include "app/bot_level_option.h"

#include <map>
#include <string>

namespace skiprock::app {

void AddBotLevelOption(CLI::App& role, bot::BotLevel& level) {
  static const std::map<std::string, bot::BotLevel> kLevels = {
      {"easy", bot::BotLevel::Easy}, {"normal", bot::BotLevel::Normal}, {"hard", bot::BotLevel::Hard}};
  role.add_option("--level", level, "How well the bots play: easy (aims worse, fires slower), normal (default) or hard")
      ->transform(CLI::CheckedTransformer(kLevels, CLI::ignore_case));
}

}  // namespace skiprock::app
