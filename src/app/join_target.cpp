/*
 * Decides between joining a named server and going through a registry. A non-empty connect text
 * wins, and registryUrl is then not looked at. On failure the reason is written through error,
 * which must not be null.
 */
#include "app/join_target.h"

#include "app/registry_client_options.h"

namespace skiprock::app {

std::optional<JoinTarget> ResolveJoinTarget(const std::string& connect, const std::string& registryUrl,
                                            const Settings& settings, std::string* error) {
  JoinTarget target;
  if (!connect.empty()) {
    std::string_view rest = connect;
    if (rest.starts_with("ws://") || rest.starts_with("wss://")) {
      target.door = rest.starts_with("wss://") ? Door::SecureWebSocket : Door::WebSocket;
      rest.remove_prefix(rest.find("://") + 3);
      if (rest.ends_with("/play")) rest.remove_suffix(5);
    }
    target.server = ParseEndpoint(std::string(rest));
    if (!target.server) {
      *error = "--connect must be HOST:PORT, ws://HOST:PORT or wss://HOST:PORT with a port in 1..65535, not '" +
               connect + "'";
      return std::nullopt;
    }
    return target;
  }
  if (!registryUrl.starts_with("http://") && !registryUrl.starts_with("https://")) {
    *error = "--registry must be an http:// or https:// address";
    return std::nullopt;
  }
  target.registryUrl = registryUrl;
  target.registry = RegistryClientOptions(settings);
  target.registry.bearerToken.clear();  // players do not register anything
  if (auto why = target.registry.Validate()) {
    *error = "registry client: " + *why;
    return std::nullopt;
  }
  return target;
}

}  // namespace skiprock::app
