// Feeds random bytes to a client's receive path, as if its server sent them: spawns, despawns,
// variable and list changes, broadcasts. For half the inputs the client is approved first, so the
// bytes reach the paths of a synced client; one template is made through a spawn handler.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "platform/netcode/messages.h"

using namespace skiprock;
using namespace skiprock::net;

namespace {
class StockHandler : public NetworkManager::SpawnHandler {
 public:
  explicit StockHandler(engine::World& w) : world(w) {}
  NetworkObject* Instantiate(ClientId, engine::Vec3 position, float rotation) override {
    if (!stock.empty()) {
      NetworkObject* o = stock.back();
      stock.pop_back();
      o->gameObject().SetActive(true);
      o->gameObject().SetPosition(position);
      return o;
    }
    return world.Instantiate(fuzzing::PlayerTemplate(), position, rotation)->GetComponent<NetworkObject>();
  }
  void Destroy(NetworkObject* object) override {
    object->gameObject().SetActive(false);
    stock.push_back(object);
  }
  engine::World& world;
  std::vector<NetworkObject*> stock;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::QuietLogs();
  if (size == 0) return 0;
  engine::World world("client");
  NetworkManager& net = NetworkManager::Of(world);
  fuzzing::ScriptedTransport& transport = fuzzing::ScriptedManager(net);
  auto handler = std::make_shared<StockHandler>(world);
  net.AddSpawnHandler(fuzzing::PlayerTemplate(), handler);
  net.StartClient();
  constexpr ConnectionId kConnection = 1;
  transport.Push(TransportEvent::Type::Connected, kConnection);
  if (data[0] & 1) {
    transport.Push(TransportEvent::Type::Data, kConnection, msg::Encode(msg::Approved{3}));
  }
  world.Step(1.0f / 60);
  for (auto& packet : fuzzing::Packets(data + 1, size - 1)) {
    if (!net.IsListening()) break;  // refused, or told something that ended the connection
    transport.Push(TransportEvent::Type::Data, kConnection, std::move(packet));
    world.Step(1.0f / 60);
  }
  net.Shutdown();
  world.Step(1.0f / 60);
  // Every copy went back or was destroyed: nothing spawned is left.
  if (net.SpawnedCount() != 0) __builtin_trap();
  return 0;
}
