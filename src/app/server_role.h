#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock server`: a dedicated match server over ENet (UDP) and WebSocket (TCP).
void AddServerRole(CLI::App& app);

}  // namespace skiprock::app
