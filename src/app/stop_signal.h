#pragma once
// SIGINT and SIGTERM set one process-wide stop flag that the frame loops watch.
#include <atomic>

namespace skiprock::app {

/// Installs the handlers (once) and returns the flag they set.
std::atomic<bool>& StopFlagOnSignals();

}  // namespace skiprock::app
