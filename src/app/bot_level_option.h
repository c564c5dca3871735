#pragma once
// The --level flag of the roles that start bots: easy, normal or hard.
#include <CLI/CLI.hpp>

#include "bot/bot_pilot.h"

namespace skiprock::app {

void AddBotLevelOption(CLI::App& role, bot::BotLevel& level);

}  // namespace skiprock::app
