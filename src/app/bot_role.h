#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock bot`: headless players that join a server and play a match through the controls.
void AddBotRole(CLI::App& app);

}  // namespace skiprock::app
