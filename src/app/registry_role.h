#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock registry`: the web registry service, until SIGINT or SIGTERM.
void AddRegistryRole(CLI::App& app);

}  // namespace skiprock::app
