#pragma once
#include <CLI/CLI.hpp>

namespace skiprock::app {

/// `skiprock replay FILE`: a recorded match in a window (pause, speed, seek), or one frame as a PNG.
void AddReplayRole(CLI::App& app);

}  // namespace skiprock::app
