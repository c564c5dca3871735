#pragma once
// Identifiers shared by every part of the networking layer.
#include <array>
#include <cstdint>

namespace skiprock::net {

/// The 64-bit id the layer gives each connection. The host's own client is 0, and so is the server.
using ClientId = uint64_t;
constexpr ClientId kServerClientId = 0;

/// Id of a spawned network object, the same on every peer; 0 means none.
using NetworkObjectId = uint32_t;
constexpr NetworkObjectId kNoNetworkObject = 0;

/// 128 random bits that let a client take up its session again after its connection dropped.
using ResumeToken = std::array<uint8_t, 16>;

}  // namespace skiprock::net
