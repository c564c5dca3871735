#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock demo`: a dedicated server and bots on this machine play one whole match.
void AddDemoRole(CLI::App& app);

}  // namespace skiprock::app
