/*
 * Builds worlds that each have their own network manager and steps them together on one thread.
 * World 0 has to be added and started first, since StartClient() reads the listening port from it.
 * The test components turn change callbacks and spawn hooks into lines of text, which a test
 * compares with the sequence it expects. Waiting is counted in frames rather than in seconds, so
 * on the in-memory link a test does not depend on the speed of the machine.
 */
#include "net_rig.h"

#include <chrono>
#include <thread>

#include "platform/engine/game_object.h"

namespace skiprock::net::testing {

namespace {
std::string VecText(engine::Vec3 v) { return fmt::format("({},{},{})", v.x, v.y, v.z); }
}  // namespace

// The handler runs last, when the text is already in the journal and the list. If it changes a
// variable and so causes another record, that one lands after the record that provoked it.
void TestState::Record(std::vector<std::string>& list, std::string text) {
  if (journal != nullptr) journal->push_back(world().name() + ": " + text);
  list.push_back(text);
  if (react) react(*this, text);
}

void TestState::Awake() {
  count.OnValueChanged.Subscribe(
      [this](const int32_t& a, const int32_t& b) { Record(events, fmt::format("count {}->{}", a, b)); });
  speed.OnValueChanged.Subscribe(
      [this](const float& a, const float& b) { Record(events, fmt::format("speed {}->{}", a, b)); });
  flag.OnValueChanged.Subscribe(
      [this](const bool& a, const bool& b) { Record(events, fmt::format("flag {}->{}", a, b)); });
  small.OnValueChanged.Subscribe(
      [this](const uint8_t& a, const uint8_t& b) { Record(events, fmt::format("small {}->{}", a, b)); });
  velocity.OnValueChanged.Subscribe([this](const engine::Vec2& a, const engine::Vec2& b) {
    Record(events, fmt::format("velocity ({},{})->({},{})", a.x, a.y, b.x, b.y));
  });
  place.OnValueChanged.Subscribe([this](const engine::Vec3& a, const engine::Vec3& b) {
    Record(events, "place " + VecText(a) + "->" + VecText(b));
  });
  item.OnValueChanged.Subscribe([this](const TestItem& a, const TestItem& b) {
    Record(events, fmt::format("item ({},{})->({},{})", a.Index, a.Type, b.Index, b.Type));
  });
  marks.OnListChanged.Subscribe([this](const NetworkListEvent<uint8_t>& e) {
    // Indexed by the numeric value of the event's type, so the order of the names must match the
    // order of that enum.
    static const char* kNames[] = {"Add", "Insert", "Remove", "RemoveAt", "Value", "Clear"};
    Record(events,
           fmt::format("marks {} {} {} {}", kNames[static_cast<int>(e.Type)], e.Index, e.Value, e.PreviousValue));
  });
}

void TestState::OnNetworkSpawn() {
  // Writes down the values as they are when the hook runs, which lets a test tell whether the
  // spawned state was in place by then.
  Record(events, fmt::format("spawn count={} marks={}", count.Value(), marks.Count()));
}

void TestState::OnNetworkDespawn() { Record(events, "despawn"); }

void ChildState::Awake() {
  level.OnValueChanged.Subscribe(
      [this](const int32_t& a, const int32_t& b) { events.push_back(fmt::format("level {}->{}", a, b)); });
}

const engine::Template& ThingTemplate() {
  // Built once, so AddWorld() and SpawnThing() use the same template. Spawn bodies written by hand
  // carry the state of TestState first and that of ChildState second, so a component added or
  // moved here changes what they must contain.
  static const engine::Template t{"test_thing", [](engine::GameObject& root) {
                                    root.AddComponent<NetworkObject>();
                                    root.AddComponent<TestState>();
                                    root.AddChild("part")->AddComponent<ChildState>();
                                  }};
  return t;
}

const engine::Template& PlayerTemplate() {
  static const engine::Template t{"test_player", [](engine::GameObject& root) {
                                    root.AddComponent<NetworkObject>();
                                    root.AddComponent<TestState>();
                                  }};
  return t;
}

const engine::Template& BareTemplate() {
  static const engine::Template t{"test_bare", [](engine::GameObject& root) { root.AddComponent<NetworkObject>(); }};
  return t;
}

const char* ToString(Link link) {
  switch (link) {
    case Link::Memory: return "Memory";
    case Link::MemoryUncompressed: return "MemoryUncompressed";
    case Link::Enet: return "Enet";
    case Link::WebSocket: return "WebSocket";
  }
  return "?";
}

Rig::Rig(Link link) : link_(link) {}

Rig::~Rig() {
  // The tests' handlers capture their locals, which are gone by now.
  for (auto& w : worlds_) {
    NetworkManager::Of(*w).OnClientConnected.Clear();
    NetworkManager::Of(*w).OnClientDisconnected.Clear();
  }
  // Clients first, so that the server sees them leave rather than time out.
  for (auto it = worlds_.rbegin(); it != worlds_.rend(); ++it) {
    engine::World::Scope scope(**it);
    NetworkManager::Of(**it).Shutdown();
  }
  while (!worlds_.empty()) worlds_.pop_back();
}

engine::World& Rig::AddWorld(const std::string& name) {
  worlds_.push_back(std::make_unique<engine::World>(name, worlds_.size() + 1));
  engine::World& w = *worlds_.back();
  NetworkManager& n = NetworkManager::Of(w);
  if (link_ == Link::Enet) {
    EnetOptions options;
    options.bindAddress = "127.0.0.1";
    n.SetTransport(std::make_unique<EnetTransport>(options));
  } else if (link_ == Link::WebSocket) {
    WebSocketOptions options;
    options.bindAddress = "127.0.0.1";
    n.SetTransport(std::make_unique<WebSocketTransport>(options));
  } else {
    // Transports from the same memory network can reach each other, which is why the rig owns one
    // network for all its worlds.
    n.SetTransport(memory_.CreateTransport());
    n.settings().compress = link_ == Link::Memory;
  }
  // Zero asks for a free port, so rigs running side by side do not collide. The port actually
  // taken is known only once the server listens.
  n.settings().port = 0;
  n.RegisterTemplate(ThingTemplate());
  n.RegisterTemplate(BareTemplate());
  n.SetPlayerTemplate(PlayerTemplate());
  return w;
}

bool Rig::StartServer(bool host) {
  engine::World::Scope scope(world(0));
  return host ? net(0).StartHost() : net(0).StartServer();
}

bool Rig::StartClient(size_t i) {
  engine::World::Scope scope(world(i));
  net(i).settings().connectAddress = "127.0.0.1";
  net(i).settings().connectPort = net(0).ListeningPort();
  return net(i).StartClient();
}

bool Rig::ConnectClient(size_t i, int maxFrames) {
  if (!StartClient(i)) return false;
  // The wait ends on either outcome: a refused client stops listening, an approved one lists a
  // single connected id. The check after it tells the two apart, and it also fails when the frames
  // ran out.
  return StepUntil([&] { return !net(i).IsListening() || net(i).ConnectedClientIds().size() == 1; }, maxFrames) &&
         net(i).IsConnectedClient();
}

void Rig::Step(int frames) {
  for (int f = 0; f < frames; ++f) {
    for (auto& w : worlds_) w->Step(kFrame);
    // Real sockets need wall-clock time, which stepping game time does not give them. With this
    // pause, 600 frames leave at least 0.3 seconds for an answer.
    if (link_ == Link::Enet || link_ == Link::WebSocket) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

bool Rig::StepUntil(const std::function<bool()>& condition, int maxFrames) {
  for (int f = 0; f < maxFrames; ++f) {
    if (condition()) return true;
    Step();
  }
  // The condition is tested before each step, so the result of the last step still needs this
  // look.
  return condition();
}

NetworkObject* Rig::SpawnThing(std::function<void(TestState&)> before, ClientId owner) {
  engine::World& w = world(0);
  engine::World::Scope scope(w);
  engine::GameObject* root = w.Instantiate(ThingTemplate());
  auto* object = root->GetComponent<NetworkObject>();
  // Runs while the object is not yet spawned, so values set here belong to the state it spawns
  // with instead of arriving as later changes.
  if (before) before(*root->GetComponent<TestState>());
  if (owner == kServerClientId) {
    object->Spawn();
  } else {
    object->SpawnWithOwnership(owner);
  }
  return object;
}

TestState* Rig::StateOf(size_t i, NetworkObjectId id) {
  NetworkObject* o = Copy(i, id);
  return o ? o->gameObject().GetComponent<TestState>() : nullptr;
}

NetworkObject* Rig::PlayerOf(size_t i, ClientId owner) {
  for (engine::GameObject* root : world(i).roots()) {
    auto* o = root->GetComponent<NetworkObject>();
    // Scans the root objects because the caller knows the owner but not the object's id. Objects
    // that are not spawned, or that the owner has without their being its player, are passed over.
    if (o && o->IsSpawned() && o->IsPlayerObject() && o->OwnerClientId() == owner) return o;
  }
  return nullptr;
}

}  // namespace skiprock::net::testing
