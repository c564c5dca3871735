/*
 * Turns the certificate flags and the settings into the transport for the door a player's process
 * joins through. The flags are bound first, the command line fills them, and only then can the
 * transport be made. Flags that do not fit the door or each other end in an error, so none is
 * silently ignored.
 */
#include "app/client_transport.h"

#include <filesystem>

#include "platform/engine/log.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::app {

void AddTransportFlags(CLI::App& role, TransportFlags& flags) {
  role.add_option("--ca-file", flags.caFile,
                  "wss: trust the certificates in this PEM file instead of the system's (default: client.ca_file)");
  role.add_flag("--insecure", flags.insecure, "wss: accept any certificate (for tests; says so in a warning)");
}

std::unique_ptr<net::Transport> MakeClientTransport(Door door, const TransportFlags& flags, const Settings& settings,
                                                    std::string* error) {
  const std::string caFile = flags.caFile.empty() ? settings.client.ca_file : flags.caFile;
  if (door != Door::SecureWebSocket) {
    // Only the flags are refused here; client.ca_file in the settings may stay set and goes unused
    // on these doors.
    if (flags.insecure || !flags.caFile.empty()) {
      *error = "--insecure and --ca-file apply to a wss:// server only";
      return nullptr;
    }
    if (door == Door::Enet) return std::make_unique<net::EnetTransport>();
    return std::make_unique<net::WebSocketTransport>();
  }
  if (flags.insecure && !flags.caFile.empty()) {
    *error = "give --insecure or --ca-file, not both";
    return nullptr;
  }
  std::error_code ec;
  // With --insecure the path is never looked at, so a stale client.ca_file does not block the
  // join.
  if (!flags.insecure && !caFile.empty() && !std::filesystem::is_regular_file(caFile, ec)) {
    *error = "CA file not found: " + caFile;
    return nullptr;
  }
  net::WebSocketOptions options;
  options.tls = true;
  options.insecure = flags.insecure;
  if (!flags.insecure) options.caFile = caFile;
  if (flags.insecure) {
    engine::Log::Warn(
        "--insecure: the server's certificate is not checked; anyone on the way can read and change the match");
  }
  return std::make_unique<net::WebSocketTransport>(options);
}

}  // namespace skiprock::app
