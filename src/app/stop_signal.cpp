/*
 * Turns SIGINT and SIGTERM into a store on one static atomic flag, with both handlers installed by
 * the first call only.
 */
#include "app/stop_signal.h"

#include <csignal>

namespace skiprock::app {

namespace {
std::atomic<bool> gStop{false};
extern "C" void OnStopSignal(int) { gStop.store(true); }
}  // namespace

std::atomic<bool>& StopFlagOnSignals() {
  static const bool installed = [] {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    return true;
  }();
  (void)installed;
  return gStop;
}

}  // namespace skiprock::app
