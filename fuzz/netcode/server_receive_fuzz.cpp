// Feeds random bytes to a server's receive path: a client connects (and, for half the inputs, is
// approved with its player object), then every packet of the input arrives from it, one per frame,
// for some inputs as the pieces of a compressed stream. Nothing it sends may crash, hang or
// corrupt the server's world.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/netcode/messages.h"

using namespace skiprock;
using namespace skiprock::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::QuietLogs();
  if (size == 0) return 0;
  engine::World world("server");
  NetworkManager& net = NetworkManager::Of(world);
  fuzzing::ScriptedTransport& transport = fuzzing::ScriptedManager(net);
  // The first byte picks how the connection is admitted.
  const uint8_t mode = data[0];
  if (mode & 2) {
    net.SetConnectionApprovalCallback([](const NetworkManager::ApprovalRequest& request, auto answer) {
      const bool ok = !request.payload.empty() && request.payload[0] != 0;
      answer({ok, request.payload.size() > 1, ok ? "" : "no"});
    });
  }
  net.settings().approvalTimeoutSeconds = 0.5f;
  net.StartServer();
  {
    engine::World::Scope scope(world);
    world.Instantiate(fuzzing::ThingTemplate())->GetComponent<NetworkObject>()->Spawn();  // object 1
  }
  constexpr ConnectionId kConnection = 1;
  transport.Push(TransportEvent::Type::Connected, kConnection);
  if (mode & 1) {
    // A proper connect request first, so that the rest reaches the approved client's paths; its
    // player object is object 2.
    const uint8_t connectionData[] = {1, 1};
    transport.Push(TransportEvent::Type::Data, kConnection,
                   msg::Encode(msg::ConnectRequest{net.settings().protocolVersion, connectionData}));
  }
  world.Step(1.0f / 60);
  std::vector<std::vector<uint8_t>> packets = fuzzing::Packets(data + 1, size - 1);
  // An approved client compresses what it sends.
  if ((mode & 5) == 5) packets = fuzzing::AsCompressedStream(std::move(packets));
  for (auto& packet : packets) {
    transport.Push(TransportEvent::Type::Data, kConnection, std::move(packet));
    world.Step(1.0f / 60);
  }
  transport.Push(TransportEvent::Type::Disconnected, kConnection);
  world.Step(1.0f / 60);
  // The client is gone, and so is everything it owned.
  if (!net.ConnectedClientIds().empty()) __builtin_trap();
  for (engine::GameObject* root : world.roots()) {
    auto* o = root->GetComponent<NetworkObject>();
    if (o != nullptr && o->IsSpawned() && o->OwnerClientId() != kServerClientId) __builtin_trap();
  }
  net.Shutdown();
  return 0;
}
