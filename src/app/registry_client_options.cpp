/*
 * Copies the registry section of the settings into HTTP client options, turning each timeout from
 * seconds into whole milliseconds, so 2.5 becomes 2500 and any finer fraction is dropped.
 */
#include "app/registry_client_options.h"

#include <chrono>

namespace skiprock::app {

http::HttpClientOptions RegistryClientOptions(const Settings& settings) {
  http::HttpClientOptions http;
  http.connectTimeout = std::chrono::milliseconds(static_cast<int>(settings.registry.connect_timeout_s * 1000));
  http.totalTimeout = std::chrono::milliseconds(static_cast<int>(settings.registry.total_timeout_s * 1000));
  http.caFile = settings.registry.ca_file;
  http.bearerToken = settings.registry.token;
  return http;
}

}  // namespace skiprock::app
