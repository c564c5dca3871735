#pragma once
// A server world and any number of client worlds in one process, linked by the in-memory
// transport (deterministic, game time only), or by real ENet or WebSocket on 127.0.0.1
// (ephemeral ports).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/world.h"
#include "platform/netcode/enet_transport.h"
#include "platform/netcode/memory_transport.h"
#include "platform/netcode/netcode.h"
#include "platform/netcode/websocket_transport.h"

namespace skiprock::net::testing {

/// The layout of the game's item value: 16-bit index, then 8-bit type.
struct TestItem {
  int16_t Index = 0;
  uint8_t Type = 0;
  bool operator==(const TestItem&) const = default;
};

}  // namespace skiprock::net::testing

template <>
struct skiprock::net::Serializer<skiprock::net::testing::TestItem> {
  static void Write(Writer& w, const testing::TestItem& v) {
    w.WriteI16(v.Index);
    w.WriteU8(v.Type);
  }
  static bool Read(Reader& r, testing::TestItem& v) { return r.ReadI16(v.Index) && r.ReadU8(v.Type); }
};

namespace skiprock::net::testing {

/// Ids of the test component's remote calls (the game's own, for realism).
constexpr uint32_t kLaunchRpc = 2041307000u;
constexpr uint32_t kMoveRpc = 2102184275u;
constexpr uint32_t kThrowRpc = 7u;
constexpr uint32_t kBuffRpc = 3594074918u;
constexpr uint32_t kGameEndRpc = 1899272934u;
constexpr uint32_t kHitRpc = 1706482460u;
constexpr uint32_t kThrowBroadcastRpc = 8u;

/// A replicated component with one field of each kind and a few calls; it writes down what
/// happens to it, in order.
class TestState : public NetworkBehaviour {
 public:
  NetworkVariable<int32_t> count{this, 7};
  NetworkVariable<float> speed{this, 1.5f};
  NetworkVariable<bool> flag{this, false};
  NetworkVariable<uint8_t> small{this, 3};
  NetworkVariable<engine::Vec2> velocity{this, {}};
  NetworkVariable<engine::Vec3> place{this, {}};
  NetworkVariable<TestItem> item{this, {}};
  NetworkList<uint8_t> marks{this};

  ServerRpc<engine::Vec3, engine::Vec3, int32_t, int32_t> launch{
      this, kLaunchRpc, [this](engine::Vec3 dir, engine::Vec3 pos, int32_t index, int32_t type) {
        Record(calls, fmt::format("launch {} {} {} {} {} {}", dir.x, dir.y, pos.x, pos.y, index, type));
      }};
  ServerRpc<engine::Vec3> move{this, kMoveRpc, [this](engine::Vec3 pos) {
                                 place.SetValue(pos);
                                 Record(calls, fmt::format("move {} {}", pos.x, pos.y));
                               }};
  ServerRpc<int32_t> throwing{this, kThrowRpc, [this](int32_t type) {
                                Record(calls, fmt::format("throwing {}", type));
                                if (type > 4) throw std::out_of_range("type");
                              }};
  ClientRpc<std::optional<std::string>> buff{
      this, kBuffRpc, [this](std::optional<std::string> info) { Record(calls, "buff " + info.value_or("<null>")); }};
  ClientRpc<std::vector<uint64_t>> gameEnd{this, kGameEndRpc, [this](std::vector<uint64_t> ids) {
                                             std::string text = "gameEnd";
                                             for (uint64_t id : ids) {
                                               text += ' ';  // not " " + ...: g++ 12 -O2 warns falsely (restrict)
                                               text += std::to_string(id);
                                             }
                                             Record(calls, text);
                                           }};
  ClientRpc<engine::Vec3, engine::Vec2> hit{this, kHitRpc, [this](engine::Vec3 pos, engine::Vec2 vel) {
                                              Record(calls, fmt::format("hit {} {} {} {}", pos.x, pos.y, vel.x, vel.y));
                                            }};
  /// Its body stops the networking layer it runs in (as the game's match end does on a client).
  ClientRpc<> quit{this, 9, [this] {
                     Record(calls, "quit");
                     networkManager()->Shutdown();
                   }};
  ClientRpc<int32_t> throwingBroadcast{this, kThrowBroadcastRpc, [this](int32_t n) {
                                         Record(calls, fmt::format("throwingBroadcast {}", n));
                                         if (n < 0) throw std::runtime_error("negative");
                                       }};

  void Awake() override;
  void OnNetworkSpawn() override;
  void OnNetworkDespawn() override;

  /// Change events, hooks, in order ("count 7->8", "marks Add 0 5", "spawn count=7", ...).
  std::vector<std::string> events;
  /// When set, every event and call of every TestState is also written here as "world: text",
  /// so a test can read what happened to copies that are gone.
  static inline std::vector<std::string>* journal = nullptr;
  /// When set, called after each record with the component and the text (a handler that reacts).
  static inline std::function<void(TestState&, const std::string&)> react;
  void Record(std::vector<std::string>& list, std::string text);
  /// Bodies that ran.
  std::vector<std::string> calls;
};

/// A replicated component on a child object.
class ChildState : public NetworkBehaviour {
 public:
  NetworkVariable<int32_t> level{this, 1};
  ClientRpc<int32_t> ping{this, 42, [this](int32_t n) { pings.push_back(n); }};
  void Awake() override;
  void OnNetworkSpawn() override { ++spawns; }
  std::vector<int32_t> pings;
  std::vector<std::string> events;
  int spawns = 0;
};

/// "test_thing": NetworkObject + TestState on the root, ChildState on the child "part".
const engine::Template& ThingTemplate();
/// "test_player": NetworkObject + TestState.
const engine::Template& PlayerTemplate();
/// "test_bare": a NetworkObject without replicated components.
const engine::Template& BareTemplate();

/// MemoryUncompressed: the in-memory link with the layer's compression off, as the bench runs it
/// (its packets reach the receive loop as they were sent).
enum class Link { Memory, MemoryUncompressed, Enet, WebSocket };
const char* ToString(Link link);

class Rig {
 public:
  explicit Rig(Link link = Link::Memory);
  ~Rig();

  /// World 0 is the server (or host); the others are clients, all with the test templates.
  engine::World& AddWorld(const std::string& name);
  engine::World& world(size_t i) { return *worlds_.at(i); }
  NetworkManager& net(size_t i) { return NetworkManager::Of(world(i)); }
  size_t size() const { return worlds_.size(); }
  MemoryNetwork& memory() { return memory_; }
  Link link() const { return link_; }

  bool StartServer(bool host = false);
  /// Points client `i` at the server's port and starts it.
  bool StartClient(size_t i);
  /// Starts client i and steps until it is approved (or refused) or the frame budget is used.
  bool ConnectClient(size_t i, int maxFrames = 600);

  /// Steps every world once, in order (a real link also gets a moment to carry the datagrams).
  void Step(int frames = 1);
  /// Steps until the condition holds; false when it did not within the budget.
  bool StepUntil(const std::function<bool()>& condition, int maxFrames = 600);

  /// Spawns a "test_thing" on the server and returns its server copy.
  NetworkObject* SpawnThing(std::function<void(TestState&)> before = {}, ClientId owner = kServerClientId);
  /// The copy of object `id` in world `i` (null when it has none).
  NetworkObject* Copy(size_t i, NetworkObjectId id) { return net(i).FindSpawned(id); }
  TestState* StateOf(size_t i, NetworkObjectId id);
  /// The player object owned by `owner` in world `i`.
  NetworkObject* PlayerOf(size_t i, ClientId owner);

  static constexpr float kFrame = 1.0f / 60.0f;

 private:
  Link link_;
  MemoryNetwork memory_;
  std::vector<std::unique_ptr<engine::World>> worlds_;
};

}  // namespace skiprock::net::testing
