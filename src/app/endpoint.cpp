#include "app/endpoint.h"

namespace skiprock::app {

std::optional<Endpoint> ParseEndpoint(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
  const std::string port = text.substr(colon + 1);
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int value = std::stoi(port);
  if (value < 1 || value > 65535) return std::nullopt;
  return Endpoint{text.substr(0, colon), value};
}

}  // namespace skiprock::app
