#pragma once
// The transport a player's process (client or bot) joins through: ENet, or the WebSocket door
// with or without TLS, and the flags that say how a wss server's certificate is checked.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/join_target.h"
#include "app/settings.h"
#include "platform/netcode/transport.h"

namespace skiprock::app {

struct TransportFlags {
  std::string caFile;  ///< empty: client.ca_file
  bool insecure = false;
};

/// --ca-file and --insecure.
void AddTransportFlags(CLI::App& role, TransportFlags& flags);

/// The transport for `door`; null (and `error` filled, naming the flag) when the flags do not fit
/// it. --insecure is warned about in the log.
std::unique_ptr<net::Transport> MakeClientTransport(Door door, const TransportFlags& flags, const Settings& settings,
                                                    std::string* error);

}  // namespace skiprock::app
