/*
 * Registers the --net-sim option and later wraps a transport in a simulated link built from the
 * same text, which is parsed both times.
 */
#include "app/net_sim_option.h"

#include <atomic>

#include "platform/engine/log.h"
#include "platform/netcode/simulated_link.h"

namespace skiprock::app {

void AddNetSimOption(CLI::App& role, std::string& conditions) {
  role.add_option("--net-sim", conditions,
                  "Play over a simulated bad link: latency=MS,jitter=MS,loss=PCT,dup=PCT[,cut=START+SECONDS][,seed=N]")
      ->check([](const std::string& text) {
        // CLI11 takes an empty string as accepted, so a parse error becomes the usage message.
        std::string error;
        return net::NetSimOptions::Parse(text, &error) ? std::string() : error;
      });
}

std::unique_ptr<net::Transport> WithNetSim(std::unique_ptr<net::Transport> transport, const std::string& conditions) {
  if (conditions.empty()) return transport;
  std::string error;
  const std::optional<net::NetSimOptions> options = net::NetSimOptions::Parse(conditions, &error);
  if (!options) return transport;  // checked with the command line
  static std::atomic<bool> warned{false};
  // exchange returns the old value, so one caller logs even if several threads arrive together.
  if (!warned.exchange(true))
    engine::Log::Warn("net-sim is on: every message crosses a simulated link ({})", options->Describe());
  return std::make_unique<net::SimulatedLinkTransport>(std::move(transport), *options);
}

}  // namespace skiprock::app
