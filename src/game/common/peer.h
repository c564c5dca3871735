#pragma once
// Which role the running world plays on the network, for game code that is not replicated itself.
namespace skiprock::game {

/// This world runs the networking layer as a server (a host included).
bool IsServerPeer();
/// This world runs the networking layer as a client (a host included).
bool IsClientPeer();

}  // namespace skiprock::game
