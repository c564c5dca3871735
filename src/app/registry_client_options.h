#pragma once
// The game's registry client options (timeouts, CA file, registration token) from the settings.
#include "app/settings.h"
#include "platform/http/http_client.h"

namespace skiprock::app {

http::HttpClientOptions RegistryClientOptions(const Settings& settings);

}  // namespace skiprock::app
