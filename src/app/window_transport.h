#pragma once
// The transport a person's window starts with: ENet on the desktop (window_transport_enet.cpp),
// the browser's WebSocket in a page (window_transport_browser.cpp); the build links one of them.
#include <memory>

#include "platform/netcode/transport.h"

namespace skiprock::app {

std::unique_ptr<net::Transport> MakeWindowTransport();

}  // namespace skiprock::app
