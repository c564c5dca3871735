#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock play`: a registry, a server and bots on this machine, and the player's own window.
void AddPlayRole(CLI::App& app);

}  // namespace skiprock::app
