#include "app/endpoint.h"

#include "ui/host_port.h"

namespace skiprock::app {

std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  // The same reading as the address a person types in the host-or-join dialog; on the command line
  // the port is required (no default).
  const std::optional<ui::HostPort> parsed = ui::ParseHostPort(text, 0);
  if (!parsed) return std::nullopt;
  return Endpoint{parsed->host, parsed->port};
}

}  // namespace skiprock::app
