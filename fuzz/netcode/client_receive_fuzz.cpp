// Feeds random bytes to a client's receive path, as if its server sent them: spawns, despawns,
// variable and list changes, broadcasts. For half the inputs the client is approved first, so the
// bytes reach the paths of a synced client, and for half of those they come as the server's
// compressed stream; one template is made through a spawn handler.
#include <cstddef>
#include <cstdint>
#include <memory>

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
/// One client world kept across inputs: building a world and its networking layer costs more than
/// most inputs do. Each input starts the client afresh and shuts it down again, after which nothing
/// it was sent may be left (object ids come from the input, so nothing carries over that an input
/// could address); the world is rebuilt every kInputsPerWorld inputs so that a finding reproduces
/// from a short history.
struct ClientRig {
  static constexpr int kInputsPerWorld = 256;

  engine::World world{"client"};
  NetworkManager& net = NetworkManager::Of(world);
  fuzzing::ScriptedTransport& transport = fuzzing::ScriptedManager(net);
  std::shared_ptr<StockHandler> handler = std::make_shared<StockHandler>(world);
  int inputs = 0;

  ClientRig() { net.AddSpawnHandler(fuzzing::PlayerTemplate(), handler); }
};

std::unique_ptr<ClientRig> rig;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::QuietLogs();
  if (size == 0) return 0;
  if (!rig || rig->inputs >= ClientRig::kInputsPerWorld) {
    rig.reset();
    rig = std::make_unique<ClientRig>();
  }
  ++rig->inputs;
  engine::World& world = rig->world;
  NetworkManager& net = rig->net;
  fuzzing::ScriptedTransport& transport = rig->transport;
  net.StartClient();
  constexpr ConnectionId kConnection = 1;
  transport.Push(TransportEvent::Type::Connected, kConnection);
  if (data[0] & 1) {
    transport.Push(TransportEvent::Type::Data, kConnection, msg::Encode(msg::Approved{3}));
  }
  world.Step(1.0f / 60);
  std::vector<std::vector<uint8_t>> packets = fuzzing::Packets(data + 1, size - 1);
  // Once approved, a server compresses what it sends.
  if ((data[0] & 3) == 3) packets = fuzzing::AsCompressedStream(std::move(packets));
  for (auto& packet : packets) {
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
