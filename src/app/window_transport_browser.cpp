#include <emscripten/emscripten.h>

#include "app/window_transport.h"
#include "platform/netcode/browser_websocket_transport.h"

namespace skiprock::app {

namespace {
// A page served over HTTPS may open only wss. (JavaScript inside: the formatter does not know it.)
// clang-format off
EM_JS(int, PageIsSecure, (), { return location.protocol === "https:" ? 1 : 0; });
// clang-format on
}  // namespace

std::unique_ptr<net::Transport> MakeWindowTransport() {
  net::BrowserWebSocketOptions options;
  options.tls = PageIsSecure() != 0;
  return std::make_unique<net::BrowserWebSocketTransport>(options);
}

}  // namespace skiprock::app
