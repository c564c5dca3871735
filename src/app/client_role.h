#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock client` (join a server) and `skiprock host` (server and local player in one process).
void AddClientRoles(CLI::App& app);

}  // namespace skiprock::app
