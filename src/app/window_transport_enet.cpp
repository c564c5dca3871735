/*
 * Starts a desktop window's networking on a default-constructed ENet transport the caller owns.
 */
#include "app/window_transport.h"
#include "platform/netcode/enet_transport.h"

namespace skiprock::app {

std::unique_ptr<net::Transport> MakeWindowTransport() { return std::make_unique<net::EnetTransport>(); }

}  // namespace skiprock::app
