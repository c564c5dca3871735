#pragma once
// `--net-sim latency=MS,jitter=MS,loss=PCT,dup=PCT[,cut=START+SECONDS][,seed=N]` for the roles
// that talk to a match (server, client, bot): the real transport wrapped in the simulated link.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/netcode/transport.h"

namespace skiprock::app {

/// Adds the option to `role`; conditions that do not parse are a usage error naming the key.
void AddNetSimOption(CLI::App& role, std::string& conditions);

/// `transport` as it is, or wrapped in the simulated link when `conditions` is set (warning once that it
/// is on).
std::unique_ptr<net::Transport> WithNetSim(std::unique_ptr<net::Transport> transport, const std::string& conditions);

}  // namespace skiprock::app
