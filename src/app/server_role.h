#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock server`: a dedicated match server over ENet.
void AddServerRole(CLI::App& app);

}  // namespace skiprock::app
